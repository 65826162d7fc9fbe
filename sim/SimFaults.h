#pragma once
// Fault knobs: for a request code (or every code), make the simulator misbehave in one way.
// A knob stays until cleared, or for a given number of requests.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

enum class Fault {
    None,
    Refuse,            // close the connection without an answer (a login: refuse it)
    Stall,             // hold the answer back past the client's receive time-out
    CloseMidRecord,    // send part of the answer's first record, then close
    BadTrailer,        // setup file with a wrong check trailer
    Oversized,         // announce a length or count far past anything sane
    EndlessList,       // lists that never end (time marks, spans, event feed)
    ChannelOutOfRange, // channel numbers and counts beyond the server's channels
    Trickle, // send the reply one byte at a time, each byte within the receive time-out
    Edge,    // hold each reply back to just inside the client's deadline, then send it at a little
             // above the floor rate
};

const char* faultName(Fault fault);
std::optional<Fault> faultFromName(const std::string& name);

class SimFaults {
public:
    static constexpr int kAnyCode = -1;

    // times < 0: until cleared.
    void set(int code, Fault fault, int times = -1);
    void clear();
    // The fault for a request of this code, used up by one when counted.
    Fault take(int code);
    Fault peek(int code) const;
    // "CODE:NAME[:TIMES]" or "any:NAME"; false when it cannot be read.
    bool parse(const std::string& spec);

private:
    struct Knob {
        Fault fault = Fault::None;
        int times = -1;
    };
    mutable std::mutex m_mutex;
    std::map<int, Knob> m_knobs;
};

} // namespace sim
