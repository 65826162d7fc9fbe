/*
 * Checks the 16-byte body that MTSocket::sendTimeRequest writes to a plain CFSocket, and the error
 * left on a socket that was never connected.
 */
#include "server/MTSocket.h"

#include "core/LoopbackServer.h"

#include <gtest/gtest.h>

#include <future>

TEST(MTSocketTimeRequest, SendsTheFrameRequestBodyInOneSend)
{
    std::promise<std::string> received;
    loopback::Server server([&](int fd) { received.set_value(loopback::readAll(fd, 1000)); });
    CFSocket socket;
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(MTSocket::sendTimeRequest(socket, 3, 0x0000000065BE8A80, 1));
    socket.close();
    const std::string bytes = received.get_future().get();
    // The explicit 16 keeps the zero bytes, at which a plain C string would end.
    EXPECT_EQ(bytes, std::string("\x80\x8A\xBE\x65\0\0\0\0" "\x03\0\0\0" "\x01\0\0\0", 16));

    CFSocket never;
    EXPECT_FALSE(MTSocket::sendTimeRequest(never, 0, 0, 0));
    EXPECT_EQ(never.lastError(), L"sendBuffer : socket already disconnected");
}
