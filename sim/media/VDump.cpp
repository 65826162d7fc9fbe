/*
 * Stores stream packets in a dump file, reads them back one at a time, and records a running
 * MediaServer stream into such a file. The file is just packets end to end in their wire layout,
 * so recorded bytes go in unchanged. A writer works on a temporary file that takes the final name
 * only in commit; abandon, which the destructor also calls, throws it away. recordStream joins the
 * two sides with a socket pair, the server on its own thread.
 */
#include "VDump.h"

#include "MediaServer.h"
#include "SimWire.h"
#include "SocketIo.h"

#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim
{

VDumpWriter::~VDumpWriter()
{
    abandon();
}

bool VDumpWriter::open(const std::string& path)
{
    // A dump still open from an earlier call is dropped, not committed.
    abandon();
    m_path = path;
    m_tempPath = path + ".tmp";
    m_file = std::fopen(m_tempPath.c_str(), "wb");
    m_ok = m_file != nullptr;
    return m_ok;
}

bool VDumpWriter::writeRaw(const std::uint8_t* bytes, std::size_t size)
{
    if (!m_file)
        return false;
    // One short write marks the whole dump as failed; m_ok is set again only by open, so commit
    // will refuse it even if later writes succeed.
    if (size && std::fwrite(bytes, 1, size, m_file) != size)
        m_ok = false;
    return m_ok;
}

bool VDumpWriter::write(const DumpPacket& packet)
{
    std::vector<std::uint8_t> bytes;
    appendPacket(
        bytes, packet.header, packet.width, packet.height, packet.payload.data(), packet.payload.size());
    return writeRaw(bytes.data(), bytes.size());
}

bool VDumpWriter::commit()
{
    if (!m_file)
        return false;
    bool ok = m_ok && std::fflush(m_file) == 0;
    // The close comes first in the expression so that it runs even after an earlier failure. Its
    // result counts because buffered data may fail to reach the file only now.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    // Renaming after the close means that the final path never shows a half-written dump, and a
    // failed one leaves an existing file there as it was.
    if (ok)
        ok = std::rename(m_tempPath.c_str(), m_path.c_str()) == 0;
    if (!ok)
        std::remove(m_tempPath.c_str());
    return ok;
}

void VDumpWriter::abandon()
{
    if (!m_file)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_tempPath.c_str());
}

VDumpReader::~VDumpReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool VDumpReader::open(const std::string& path)
{
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    m_size = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    return m_size >= 0;
}

VDumpReader::Result VDumpReader::next(DumpPacket& packet)
{
    if (!m_file)
        return Result::Damaged;
    std::uint8_t head[kPacketHeaderBytes];
    std::size_t got = std::fread(head, 1, sizeof head, m_file);
    // Running out exactly between packets is the normal end; a header cut short after 1 to 23
    // bytes counts as damage.
    if (got == 0)
        return Result::End;
    if (got != sizeof head)
        return Result::Damaged;
    packet.header = readHeader(head);
    if (packet.header.hasPictureSize()) {
        std::uint8_t size[kPictureSizeBytes];
        if (std::fread(size, 1, sizeof size, m_file) != sizeof size)
            return Result::Damaged;
        packet.width = wire::u16At(size, 0);
        packet.height = wire::u16At(size, 2);
    }
    long long left = m_size - std::ftell(m_file);
    // The length comes from the file, so it is held against the limit and the bytes that remain
    // before any memory is set aside for it.
    if (packet.header.length > kMaxPayloadBytes || packet.header.length > left)
        return Result::Damaged;
    packet.payload.resize(packet.header.length);
    if (packet.header.length
        && std::fread(packet.payload.data(), 1, packet.header.length, m_file) != packet.header.length)
        return Result::Damaged;
    return Result::Packet;
}

bool recordStream(MediaServer& server, const std::array<std::uint8_t, 4>& header,
    const std::vector<std::uint8_t>& body, int maxPackets, int maxMilliseconds, const std::string& path,
    std::string* error)
{
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return fail("socketpair failed");
    std::atomic<bool> stop { false };
    std::thread serving([&] {
        server.serve(fds[0], header, stop);
        ::shutdown(fds[0], SHUT_RDWR);
    });

    VDumpWriter writer;
    bool ok = writer.open(path);
    // Never set: the waits on this end finish through data, a closed stream or 5 seconds of
    // silence.
    std::atomic<bool> never { false };
    if (ok && !body.empty())
        ok = sendAll(fds[1], body.data(), body.size(), never);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMilliseconds);
    int packets = 0;
    // The deadline is looked at only between packets, so a recording can overrun it while one is
    // being received.
    while (ok && packets < maxPackets && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::uint8_t> bytes(kPacketHeaderBytes);
        // A stream that ends or falls silent is no failure: ok stays true, and the whole packets
        // received so far are still committed. A packet cut off midway is not written.
        if (!recvExact(fds[1], bytes.data(), kPacketHeaderBytes, never, 5000))
            break;
        PacketHeader h = readHeader(bytes.data());
        std::size_t rest = (h.hasPictureSize() ? kPictureSizeBytes : 0) + h.length;
        // Checked before the resize, with the limit the reader uses, so that a recorded dump is
        // not refused for a packet's size.
        if (h.length > VDumpReader::kMaxPayloadBytes) {
            ok = false;
            break;
        }
        bytes.resize(kPacketHeaderBytes + rest);
        if (!recvExact(fds[1], bytes.data() + kPacketHeaderBytes, rest, never, 5000))
            break;
        ok = writer.writeRaw(bytes.data(), bytes.size());
        ++packets;
    }
    // The thread holds references to stop and fds, so it has to be joined before they go out of
    // scope and before the descriptors are closed. The flag and the shutdown come first to give it
    // a reason to finish; otherwise the join could wait for a stream that goes on.
    stop = true;
    ::shutdown(fds[1], SHUT_RDWR);
    serving.join();
    ::close(fds[0]);
    ::close(fds[1]);
    if (!ok || packets == 0) {
        writer.abandon();
        return fail(packets == 0 ? "the stream sent no packet" : "writing the dump failed");
    }
    return writer.commit() || fail("writing the dump failed");
}

} // namespace sim
