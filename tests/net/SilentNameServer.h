#pragma once
// Takes the name server's port on 127.0.0.1 (UDP 53) and never answers, so a host name lookup waits
// for the resolver's own time-outs. Only inside scripts/sandbox, whose resolver configuration names
// no server and so falls back to 127.0.0.1.

class TSilentNameServer {
public:
    TSilentNameServer();
    ~TSilentNameServer();
    TSilentNameServer(const TSilentNameServer&) = delete;
    TSilentNameServer& operator=(const TSilentNameServer&) = delete;

    bool Bound() const { return FBound; }

private:
    long long FHandle = -1;
    bool FBound = false;
};
