// pointfiles/content_hash.h: the content hash of a file's bytes (XXH3, 128
// bits, from libxxhash), fed piece by piece as a reader takes them in, so
// that any reading path can hash what it reads without reading it again.
// It tells a changed or damaged file from the one hashed; it is no
// signature: whoever can write the file can also write a matching hash.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace pointfiles {

// A hash over pieces fed one after another: the same bytes give the same
// hash however they are cut into pieces.
struct ContentHash {
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash &) = delete;
    ContentHash &operator=(const ContentHash &) = delete;
    void add(const void *data, size_t size);
    // The hash of every byte added so far, as 32 lower-case hex digits;
    // more may be added after.
    std::string hex() const;

  private:
    void *state; // the library's streaming state
};

// The hash of `bytes`, as ContentHash gives it.
std::string contentHashOf(const void *bytes, size_t size);

// Adds every byte from the position of `in` to its end. Returns false on a
// read error.
bool addRestOfFile(FILE *in, ContentHash &hash);

// The hash of the file `path` (never a fifo or a device); empty when it
// cannot be opened or read whole.
std::string contentHashOfFile(const char *path);

} // namespace pointfiles
