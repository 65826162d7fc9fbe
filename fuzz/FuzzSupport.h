#pragma once
// What the fuzz targets share: the input as a file, a silent message box, and a loopback peer
// that answers every connection with the input (a hostile server or camera).
#include "core/CFMessageBox.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz
{

// A scratch folder of this process (under TMPDIR), made on first use; ZYNCLIENT_HOME points there.
const std::string& scratchFolder();
// Writes the input to a file of the scratch folder and returns its path.
std::wstring writeInput(const std::uint8_t* data, std::size_t size, const char* name = "input");
// Message boxes go nowhere (setup texts report hundreds of them).
void silenceMessageBoxes();
// A property every input must keep (what is written reads back the same); aborts with the
// property's name when it does not hold, so the fuzzer keeps the input.
void require(bool holds, const char* property);
// Whether b is a as a number written with `decimals` decimals reads back (both NaN counts).
bool sameAsWritten(float a, float b, int decimals);

// A TCP listener on 127.0.0.1 whose thread answers each connection with the current reply, then
// ends its sending side and waits for the client to close.
class ScriptedPeer
{
public:
    static ScriptedPeer& instance();
    int port() const;
    void setReply(const std::uint8_t* data, std::size_t size);
    // setReply, then the port to connect to.
    int answerWith(const std::uint8_t* data, std::size_t size)
    {
        setReply(data, size);
        return port();
    }
    // Connections answered and closed so far (the client closed, or gave up reading).
    int served() const;

private:
    ScriptedPeer();
    struct State;
    State* m_state;
};

} // namespace fuzz
