#include "pointfiles/content_hash.h"

#include <cinttypes>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// Debian's library picks the widest vector unit the processor has (AVX2,
// AVX-512) at run time: twice the plain build's speed, the same hashes.
#include <xxh_x86dispatch.h>
#endif

#include "pointfiles/files.h"

namespace pointfiles {

ContentHash::ContentHash() : state(XXH3_createState()) {
    if (state)
        XXH3_128bits_reset(static_cast<XXH3_state_t *>(state));
}

ContentHash::~ContentHash() { XXH3_freeState(static_cast<XXH3_state_t *>(state)); }

void ContentHash::add(const void *data, size_t size) {
    if (state && size > 0)
        XXH3_128bits_update(static_cast<XXH3_state_t *>(state), data, size);
}

static std::string hexOf(XXH128_hash_t h) {
    char text[33];
    snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, static_cast<uint64_t>(h.high64),
             static_cast<uint64_t>(h.low64));
    return text;
}

std::string ContentHash::hex() const {
    if (!state)
        return std::string(); // no memory for the state: no hash rather than a wrong one
    return hexOf(XXH3_128bits_digest(static_cast<const XXH3_state_t *>(state)));
}

std::string contentHashOf(const void *bytes, size_t size) {
    return hexOf(XXH3_128bits(bytes, size));
}

bool addRestOfFile(FILE *in, ContentHash &hash) {
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
        hash.add(buffer, got);
    return !ferror(in);
}

std::string contentHashOfFile(const char *path) {
    FILE *in = openInputFile(path, "rb");
    if (!in)
        return std::string();
    ContentHash hash;
    const bool whole = addRestOfFile(in, hash);
    fclose(in);
    return whole ? hash.hex() : std::string();
}

} // namespace pointfiles
