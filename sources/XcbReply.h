#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

// xcb hands out its replies and errors in memory of malloc's, which the
// receiver frees.
struct XcbFree
{
    void operator()(void *memory) const { std::free(memory); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

// The reply to `cookie`, through xcb's reply function for its request; null
// when the request failed. Its error is freed here: an error left to xcb
// would wait in the event queue, which nothing reads.
template <typename ReplyFunction, typename Cookie>
auto replyOf(ReplyFunction replyFunction, xcb_connection_t *connection, Cookie cookie)
{
    using Reply = std::remove_pointer_t<decltype(replyFunction(connection, cookie, nullptr))>;
    xcb_generic_error_t *error = nullptr;
    XcbReply<Reply> reply(replyFunction(connection, cookie, &error));
    std::free(error);
    return reply;
}
