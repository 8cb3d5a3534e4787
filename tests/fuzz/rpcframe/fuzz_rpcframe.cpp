// The frame decoder against arbitrary bytes: a stream cut into frames and each frame decoded
// must give messages or errors, never a crash, a hang or a huge allocation; a decoded message
// encodes to the very frame it came from.

#include "automation/rpc/wire.h"

#include <cstdlib>
#include <cstring>

using namespace automation::rpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input as one message body.
    const DecodeResult direct = decodeMessage({data, size});
    if (direct.message) {
        const QByteArray frame = encodeFrame(*direct.message);
        if (static_cast<std::size_t>(frame.size()) != size + kFrameHeaderBytes ||
            std::memcmp(frame.constData() + kFrameHeaderBytes, data, size) != 0)
            std::abort();
    }
    // The input as a stream of frames, fed in two pieces.
    FrameAssembler assembler;
    const std::size_t half = size / 2;
    assembler.append(reinterpret_cast<const char*>(data), half);
    for (int piece = 0; piece < 2; ++piece) {
        std::span<const std::uint8_t> payload;
        std::string error;
        FrameAssembler::Status s;
        while ((s = assembler.next(&payload, &error)) == FrameAssembler::Status::Frame)
            (void)decodeMessage(payload);
        if (s == FrameAssembler::Status::Error)
            return 0;
        if (piece == 0)
            assembler.append(reinterpret_cast<const char*>(data) + half, size - half);
    }
    return 0;
}
