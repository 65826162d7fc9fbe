#pragma once
// What the owner of a server session implements to receive the event feed.
struct MTEventItem;

class MTEventCollectorDelegate {
public:
    virtual ~MTEventCollectorDelegate() = default;
    // Called on the event reader thread. With an item (refresh false): a pushed event record; the
    // item lives in a ring slot that the fifth following record overwrites, so copy what is kept.
    // Without an item (refresh true): the server says its event lists changed.
    virtual void collectEvent(const MTEventItem* item, bool refresh) = 0;
};
