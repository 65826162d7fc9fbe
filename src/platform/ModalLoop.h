#pragma once
// Stands in for DoModal / EndDialog: a nested event loop whose end code comes back from run().
// Loops nest: each run() has its own loop, and end() ends the innermost one.
#include <vector>

class QEventLoop;

namespace platform {

class ModalLoop {
public:
    // Runs until end(); returns the code given to end(). An end() that comes before run()
    // (while the window is still starting) makes run() return at once.
    int run();
    void end(int code);
    bool isRunning() const { return !m_loops.empty(); }
    int depth() const { return static_cast<int>(m_loops.size()); }

private:
    std::vector<QEventLoop*> m_loops;
    bool m_endPending = false;
    int m_code = 0;
};

} // namespace platform
