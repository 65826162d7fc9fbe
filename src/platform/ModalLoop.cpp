/*
 * Runs nested Qt event loops kept as a stack; the end code travels through a member, because end()
 * may come before a loop exists.
 */
#include "platform/ModalLoop.h"

#include <QEventLoop>

namespace platform {

int ModalLoop::run()
{
    if (m_endPending) {
        m_endPending = false;
        return m_code;
    }
    QEventLoop loop;
    m_loops.push_back(&loop);
    loop.exec(QEventLoop::DialogExec);
    m_loops.pop_back();
    m_endPending = false;
    return m_code;
}

void ModalLoop::end(int code)
{
    m_code = code;
    if (m_loops.empty()) {
        m_endPending = true;
        return;
    }
    m_loops.back()->exit(code);
}

} // namespace platform
