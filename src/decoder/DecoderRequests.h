#ifndef PAGEWELL_DECODER_REQUESTS_H
#define PAGEWELL_DECODER_REQUESTS_H

#include "core/DecodeProtocol.h"

namespace pagewell::decoder {

// Each function answers one kind of request about `file` (the descriptor that came with it,
// negative when none did) in `reply`, whose header the caller has filled; a Done answer with
// pixels leaves their sealed memory file in `pixels`.

void AnswerMeasureListed(int file, decode::TReply& reply);
void AnswerMeasurePage(int file, decode::TReply& reply);
void AnswerPreview(int file, const decode::TRequest& request, decode::TReply& reply,
                   decode::TDescriptor& pixels);
void AnswerSourcePicture(int file, decode::TReply& reply, decode::TDescriptor& pixels);
// A TIFF page as libtiff's RGBA interface decodes it, for --verify.
void AnswerTiffRGBASource(int file, const decode::TRequest& request, decode::TReply& reply,
                          decode::TDescriptor& pixels);
void AnswerBitmap(int file, const decode::TRequest& request, decode::TReply& reply,
                  decode::TDescriptor& pixels);
void AnswerDecodedPicture(int file, const decode::TRequest& request, decode::TReply& reply,
                          decode::TDescriptor& pixels);
void AnswerJPEG2000Header(int file, decode::TReply& reply);
// Tries what the confinement forbids: opening a file, making a network socket, signalling
// another process and starting one; and starting a thread, which it allows.
void AnswerProbe(decode::TReply& reply);

// The reply's header for `request`, then the answer of its kind.
decode::TReply AnswerRequest(const decode::TRequest& request, int file,
                             decode::TDescriptor& pixels);

} // namespace pagewell::decoder

#endif
