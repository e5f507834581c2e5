/* tarvik/scanifc/scanifc.c: the stand-in scan-interface library. It reads
 * SCANSTRM files: the 8 bytes "SCANSTRM", then little-endian float32 x, y, z
 * triples, nothing else. Real scanner files need the vendor's library. */
#include "tarvik/scanifc/scanifc.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compared as raw bytes without the literal's NUL, so the length below must change together with
   the text. */
#define SCANSTRM_MAGIC "SCANSTRM"
#define SCANSTRM_MAGIC_BYTES 8
#define SCANSTRM_POINT_BYTES 12

/* Created by a successful open and freed by close. The position in `file` is the only record of
   progress: it starts just after the magic, and each read moves it on. */
struct scanifc_stream_state {
    FILE *file;
    char *name;     /* for messages; owned */
    int endsInside; /* the last read met a cut point: the next read fails */
};

/* The message of the last failure, process-wide like the library's state. */
static char lastError[1024];

/* Text past 1023 characters is cut and still terminated, which keeps the strlen in
   scanifc_get_last_error within the array. Successful calls leave the old message in place, so it
   means something only right after a failure. */
static void setLastError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(lastError, sizeof lastError, format, args);
    va_end(args);
}

static void notAStream(const char *uri, const char *reason, const char *detail) {
    setLastError("%s is not a SCANSTRM point stream (%s%s); real scanner files need the vendor's "
                 "scan-interface library",
                 uri, reason, detail);
}

int scanifc_point3dstream_open(const char *uri, int option, scanifc_stream_handle *handle) {
    (void)option;
    if (!handle) {
        setLastError("no place for the stream handle");
        return 1;
    }
    *handle = NULL;
    if (!uri) {
        setLastError("no scanner file name");
        return 1;
    }
    FILE *f = fopen(uri, "rb");
    if (!f) {
        notAStream(uri, "cannot open it: ", strerror(errno));
        return 1;
    }
    char magic[SCANSTRM_MAGIC_BYTES];
    const size_t got = fread(magic, 1, sizeof magic, f);
    /* A short read without a stream error, such as a 5-byte file, falls through to the next test
       and is reported as not beginning with the magic. */
    if (got != sizeof magic && ferror(f)) { /* a folder opens but does not read */
        notAStream(uri, "cannot read it: ", strerror(errno));
        fclose(f);
        return 1;
    }
    /* The length is tested first so that memcmp never looks at bytes fread did not fill. */
    if (got != sizeof magic || memcmp(magic, SCANSTRM_MAGIC, sizeof magic) != 0) {
        notAStream(uri, "it does not begin with SCANSTRM", "");
        fclose(f);
        return 1;
    }
    struct scanifc_stream_state *s = malloc(sizeof *s);
    const size_t nameBytes = strlen(uri) + 1;
    char *name = malloc(nameBytes);
    /* free accepts NULL, so one branch covers either allocation failing. */
    if (!s || !name) {
        free(s);
        free(name);
        fclose(f);
        setLastError("out of memory opening %s", uri);
        return 1;
    }
    memcpy(name, uri, nameBytes);
    s->file = f;
    s->name = name;
    s->endsInside = 0;
    *handle = s;
    return 0;
}

/* Checks the handle and ignores the rest: no side file is created, but openStream needs the 0 to
   go on. */
int scanifc_point3dstream_add_demultiplexer(scanifc_stream_handle handle, const char *filename,
                                            int option, const char *classes) {
    (void)filename;
    (void)option;
    (void)classes;
    if (!handle) {
        setLastError("no open stream");
        return 1;
    }
    return 0;
}

int scanifc_point3dstream_add_wave(scanifc_stream_handle handle, const char *filename, int option) {
    (void)filename;
    (void)option;
    if (!handle) {
        setLastError("no open stream");
        return 1;
    }
    return 0;
}

static void swapFloats(float *values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char *b = (unsigned char *)&values[i];
        unsigned char t = b[0];
        b[0] = b[3];
        b[3] = t;
        t = b[1];
        b[1] = b[2];
        b[2] = t;
    }
}

/* Success with `*got` at 0 is how copyStreamPoints recognises the end, so a damaged end must
   return 1 instead. `xyz` needs room for three floats per wanted point. */
int scanifc_point3dstream_read(scanifc_stream_handle handle, uint32_t wanted, float *xyz,
                               void *second, void *third, uint32_t *got, uint32_t *further) {
    if (got)
        *got = 0;
    if (further)
        *further = 0;
    if (!handle || !got || (wanted > 0 && !xyz)) {
        setLastError("read without an open stream or a place for the points");
        return 1;
    }
    if (handle->endsInside) {
        setLastError("%s ends inside a point", handle->name);
        return 1;
    }
    const size_t wantedBytes = (size_t)wanted * SCANSTRM_POINT_BYTES;
    /* Reading in units of one byte makes a cut point visible in the count; units of 12 would hide
       the leftover bytes. */
    const size_t bytes = fread(xyz, 1, wantedBytes, handle->file);
    if (bytes < wantedBytes && ferror(handle->file)) {
        setLastError("cannot read %s: %s", handle->name, strerror(errno));
        return 1;
    }
    /* The whole points before a cut one are delivered, as the library delivers
       what it decoded; the read after them fails. */
    if (bytes % SCANSTRM_POINT_BYTES != 0)
        handle->endsInside = 1;
    /* With 30 bytes left, 30 % 12 = 6 sets the flag and two points are delivered; the next call
       fails. With only 6 left there are no points, and this call fails at once. */
    const uint32_t points = (uint32_t)(bytes / SCANSTRM_POINT_BYTES);
    if (points == 0 && handle->endsInside) {
        setLastError("%s ends inside a point", handle->name);
        return 1;
    }
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        swapFloats(xyz, (size_t)points * 3);
    /* The stand-in has nothing for the other buffers; zeros, never stale bytes. */
    if (second)
        memset(second, 0, (size_t)points * 16);
    if (third)
        memset(third, 0, (size_t)points * 8);
    *got = points;
    return 0;
}

/* The handle is freed even when fclose fails, so it must not be used again after either result. */
int scanifc_point3dstream_close(scanifc_stream_handle handle) {
    if (!handle) {
        setLastError("no open stream");
        return 1;
    }
    const int closed = fclose(handle->file);
    if (closed != 0)
        setLastError("cannot close %s: %s", handle->name, strerror(errno));
    free(handle->name);
    free(handle);
    return closed != 0;
}

int scanifc_get_last_error(char *buffer, uint32_t size, uint32_t *length) {
    size_t n = strlen(lastError);
    if (buffer && size > 0) {
        /* A 512-byte buffer takes at most 511 characters and the NUL. The test for a size above 0
           keeps `size - 1` from wrapping. */
        if (n > size - 1)
            n = size - 1;
        memcpy(buffer, lastError, n);
        buffer[n] = '\0';
    } else {
        n = 0;
    }
    /* Reports the characters copied, not the full message length; without a buffer that is 0. */
    if (length)
        *length = (uint32_t)n;
    return 0;
}
