#pragma once
// ".v" stream dumps: packets one after another exactly as they travel on the wire (header,
// picture size when the header calls for one, payload). The simulator writes them from its own
// streams for fixtures and keeps its encoded loops in them.
#include "SimPacket.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace sim
{

class MediaServer;

struct DumpPacket {
    PacketHeader header;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> payload;
};

// Writes to a temporary file next to the target and renames it over the target on commit(), so
// a dump that was cut short never takes the target's name.
class VDumpWriter
{
public:
    ~VDumpWriter();
    bool open(const std::string& path);
    bool writeRaw(const std::uint8_t* bytes, std::size_t size);
    bool write(const DumpPacket& packet);
    bool commit();
    void abandon();

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_tempPath;
    bool m_ok = true;
};

class VDumpReader
{
public:
    static constexpr std::uint32_t kMaxPayloadBytes = 64u << 20;

    ~VDumpReader();
    bool open(const std::string& path);
    enum class Result { Packet, End, Damaged };
    // Damaged: a packet cut short, or a length beyond kMaxPayloadBytes or the file's end.
    Result next(DumpPacket& packet);

private:
    std::FILE* m_file = nullptr;
    long long m_size = 0;
};

// Sends one stream request to `server` over a socket pair and writes what comes back to `path`
// as a ".v" dump: up to `maxPackets` packets or `maxMilliseconds`, whichever comes first. Only
// the packet streams (17, 49 without the 56-byte block) are recorded.
bool recordStream(MediaServer& server, const std::array<std::uint8_t, 4>& header,
    const std::vector<std::uint8_t>& body, int maxPackets, int maxMilliseconds, const std::string& path,
    std::string* error = nullptr);

} // namespace sim
