#pragma once
// Scripted HTTP servers on 127.0.0.1 for the client's tests, on the same socket layer as the client
// so that they run natively and under Wine alike.

#include "net/Socket.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thing the server does after it has read the request.
struct TStep {
    enum class TKind { Send, Trickle, Delay, Reset };
    TKind Kind;
    std::string Bytes;
    int Milliseconds = 0;
};

TStep Send(std::string Bytes);
TStep Trickle(std::string Bytes, int MillisecondsPerByte);
TStep Delay(int Milliseconds);
TStep Reset();

// Accepts connections one after another; on each it reads the request head, plays the script,
// then closes (unless the script reset the connection). On Address (written as numbers), on Port
// or on one the system picks.
class TLoopbackServer {
public:
    explicit TLoopbackServer(std::vector<TStep> Script, std::uint16_t Port = 0,
                             const std::string& Address = "127.0.0.1");
    ~TLoopbackServer();

    std::uint16_t Port() const { return FPort; }
    // The request heads received so far, in order.
    std::vector<std::string> Requests();

private:
    void Serve();
    void Play(TSocket& Connection);
    bool Pause(int Milliseconds); // false when the server is stopping

    std::vector<TStep> FScript;
    TSocket FListener;
    std::uint16_t FPort = 0;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

// A listening socket whose accept queue is full and never drained: a further connect to it stays
// unanswered (on Linux the SYNs to a full queue are dropped). On Address ("127.0.0.1", "::1"), on
// Port or on one the system picks.
class TBlackholeServer {
public:
    explicit TBlackholeServer(std::uint16_t Port = 0, const std::string& Address = "127.0.0.1");
    std::uint16_t Port() const { return FPort; }
    // Whether a connect attempt was left hanging, i.e. the queue really is full.
    bool Full() const { return FFull; }

private:
    TSocket FListener;
    std::uint16_t FPort = 0;
    std::vector<TSocket> FQueued;
    bool FFull = false;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t RefusingPort();
