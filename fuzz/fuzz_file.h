// fuzz/fuzz_file.h: whole-file targets feed their input to the readers as a
// stream from memory, and take what the converters write in memory too: no
// file is written per input, so a target runs tens of thousands of inputs a
// second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A stream that reads the `size` bytes of `data` from memory, positioned at
// its start, sized by seeking to its end as a file is. fmemopen takes no
// empty buffer, so an empty input reads /dev/null. Its stdio buffer is one
// kept for the process (no allocation per input): one input stream is open
// at a time. Aborts when the stream cannot be had: a reader fed nothing
// would hide what the input did.
inline FILE *openFuzzInput(const uint8_t *data, size_t size) {
    static char buffer[BUFSIZ];
    FILE *in =
        size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "r");
    if (!in || setvbuf(in, buffer, _IOFBF, sizeof buffer) != 0)
        abort();
    return in;
}

// The lines of an input (its line ends plus one) and the length of the
// longest, its line end not counted: what a target holds a reader's result
// against. Found with memchr, not a loop over the bytes: a compiled loop
// would be traced by libFuzzer byte by byte, and cost more than the reader.
struct FuzzLines {
    size_t lines = 1;
    size_t longest = 0;
};
inline FuzzLines countFuzzLines(const uint8_t *data, size_t size) {
    FuzzLines r;
    const uint8_t *p = data, *const end = data + size;
    while (p != end) {
        const void *lineEnd = memchr(p, '\n', static_cast<size_t>(end - p));
        const uint8_t *stop = lineEnd ? static_cast<const uint8_t *>(lineEnd) : end;
        if (static_cast<size_t>(stop - p) > r.longest)
            r.longest = static_cast<size_t>(stop - p);
        if (stop == end)
            break;
        ++r.lines;
        p = stop + 1;
    }
    return r;
}

// A stream in memory that a converter writes its records to, kept from input
// to input (a target holds it in a static): start() empties it, written()
// tells how many bytes it holds, from `bytes` on.
struct FuzzOutput {
    char *bytes = nullptr;
    size_t size = 0;
    FILE *out = nullptr;
    FuzzOutput() {
        out = open_memstream(&bytes, &size);
        if (!out)
            abort();
    }
    FuzzOutput(const FuzzOutput &) = delete;
    FuzzOutput &operator=(const FuzzOutput &) = delete;
    // Empties the stream for the next conversion; returns it.
    FILE *start() {
        if (fflush(out) != 0 || fseeko(out, 0, SEEK_SET) != 0)
            abort();
        clearerr(out);
        return out;
    }
    // The bytes written since start(): the stream's position once flushed.
    size_t written() {
        if (fflush(out) != 0)
            abort();
        const off_t at = ftello(out);
        if (at < 0)
            abort();
        return static_cast<size_t>(at);
    }
};

// One converter run from memory into memory, kept from input to input (a
// target holds it in a static): `Streams` is the converter's stream record
// (tarvik::ConversionStreams: `in`, `bov`, `boh`), so this header needs no
// converter's. start() opens the input and empties both outputs, finish()
// closes the input; `bov` and `boh` then hold what the conversion wrote.
template <typename Streams> struct FuzzConversion {
    FuzzOutput bov, boh;
    Streams streams;
    // The streams to hand the converter.
    const Streams *start(const uint8_t *data, size_t size) {
        streams.in = openFuzzInput(data, size);
        streams.bov = bov.start();
        streams.boh = boh.start();
        return &streams;
    }
    void finish() {
        fclose(streams.in);
        streams.in = nullptr;
    }
};
