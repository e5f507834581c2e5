/* tarvik/scanifc/scanifc.h: the scan-interface calls the converter makes to
 * read scanner files as a stream of points. The stand-in in this folder
 * implements them for SCANSTRM files (the 8 bytes "SCANSTRM", then
 * little-endian float32 x, y, z triples); a build with TARVIK_VENDOR_SCANIFC
 * links the scanner vendor's library under the same names instead.
 *
 * Every call but scanifc_get_last_error returns 0 on success and non-zero on
 * failure, after which scanifc_get_last_error gives a message. */
#ifndef TARVIK_SCANIFC_H
#define TARVIK_SCANIFC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open stream: an opaque value that the open call fills in and every later
 * call takes. The library owns what it refers to until the close call. */
typedef struct scanifc_stream_state *scanifc_stream_handle;

/* Opens the scanner file `uri` and stores its stream in `*handle` (NULL on
 * failure). `option` is passed as 0. Fails when the file cannot be opened or
 * is not a point stream the library reads. */
int scanifc_point3dstream_open(const char *uri, int option, scanifc_stream_handle *handle);

/* Asks the stream to route its housekeeping data to `filename`, with
 * `option` (passed as 0) and the packet classes named in `classes`. The
 * stand-in keeps no housekeeping data and creates no file. */
int scanifc_point3dstream_add_demultiplexer(scanifc_stream_handle handle, const char *filename,
                                            int option, const char *classes);

/* Asks the stream to route its waveform data to `filename`, with `option`
 * (passed as 1). The stand-in keeps no waveforms and creates no file. */
int scanifc_point3dstream_add_wave(scanifc_stream_handle handle, const char *filename, int option);

/* Reads up to `wanted` points. Their coordinates fill the start of `xyz`
 * (3 floats, 12 bytes, per point); `second` takes 16 bytes and `third` 8
 * bytes per point (either may be NULL); `*got` is the number of points
 * delivered, 0 at the end of the data; `*further` takes one more 32-bit value
 * (the stand-in stores 0). When the data ends inside a point the call fails
 * and delivers nothing. The caller owns all buffers. */
int scanifc_point3dstream_read(scanifc_stream_handle handle, uint32_t wanted, float *xyz,
                               void *second, void *third, uint32_t *got, uint32_t *further);

/* Closes the stream and releases everything the handle refers to; the handle
 * is invalid afterwards, whatever the result. */
int scanifc_point3dstream_close(scanifc_stream_handle handle);

/* Copies the message of the last failure, zero-terminated and cut to fit,
 * into `buffer` of `size` bytes and stores the copied length in `*length`.
 * An empty message when nothing has failed. */
int scanifc_get_last_error(char *buffer, uint32_t size, uint32_t *length);

#ifdef __cplusplus
}
#endif

#endif /* TARVIK_SCANIFC_H */
