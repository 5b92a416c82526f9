// Memory source and sink shared by the two text codecs.
//
// The converters move one message text at a time through memory blocks: the
// source is `ilength` bytes at `ibuffer`, the sink is the area at `obuffer`,
// of which `olength` bytes have been written. `ocapacity` is the size of the
// area the caller gave the sink (its block size); a write that would go past
// it is refused as a whole, nothing of it is copied, and `ooverflow` records
// the refusal.
//
// READBUFFER / WRITEBUFFER are the block functions of the LZSS codec;
// READFILE / WRITEFILE are the same source and sink in the shape of the
// implode/explode callbacks (dcl/dcl.h). They live here, in orv_lzss, so that
// a program using either codec links one small unit and no codec depends on
// the other: orv_dcl itself knows only its callbacks.
//
// Usage:  memory_source(in, n); memory_sink(out, sizeof out);
//         ... run a codec ...
//         if (ooverflow) the output did not fit; olength bytes are valid.
// Setting the globals by hand works too; then clear `ooverflow` as well.
#pragma once

// Bytes of the source not yet taken.
extern unsigned short ilength;
// Next byte of the source.
extern const char* ibuffer;
// Bytes written to the sink so far.
extern unsigned short olength;
// Where the next byte of the sink goes.
extern char* obuffer;
// Size of the sink's area in bytes, counted from where olength was 0.
extern unsigned short ocapacity;
// Set when a write was refused because it did not fit in ocapacity.
extern bool ooverflow;

// Points the source at `length_bytes` bytes at `data`.
void memory_source(const char* data, unsigned short length_bytes);
// Points the sink at an empty area of `capacity_bytes` bytes and clears
// ooverflow.
void memory_sink(char* area, unsigned short capacity_bytes);

// Copies up to n bytes of the source to dest and returns how many; 0 once the
// source is used up.
unsigned short READBUFFER(char* dest, unsigned short n);
// Appends n bytes to the sink and returns n; returns 0 and sets ooverflow,
// copying nothing, when they do not fit.
unsigned short WRITEBUFFER(const char* src, unsigned short n);

// implode/explode read callback over the source: copies up to *size bytes to
// buf and returns how many, 0 at the end. param is not used.
unsigned READFILE(char* buf, unsigned* size, void* param);
// implode/explode write callback over the sink: appends *size bytes. When they
// do not fit it copies nothing, sets ooverflow and sets *size to 0, which makes
// the codec stop with its write-refused result. param is not used.
void WRITEFILE(char* buf, unsigned* size, void* param);
