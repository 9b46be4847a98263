/*
 * Runs the scripted test servers. Each TLoopbackServer has one thread that accepts connections one
 * at a time on its listener. For each connection it reads and records the request head, then plays
 * the same script of steps. The destructor sets FStopping under FLock and wakes any waiting Pause,
 * so the thread stops between connections or in the middle of a script before it is joined.
 * TBlackholeServer fills a zero-backlog listener with connections it never accepts.
 */
#include "LoopbackServer.h"

#include "TestSocket.h"

#include <chrono>

namespace {

TDeadline After(int Milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
}

} // namespace

TStep Send(std::string Bytes) {
    return {TStep::TKind::Send, std::move(Bytes), 0};
}

TStep Trickle(std::string Bytes, int MillisecondsPerByte) {
    return {TStep::TKind::Trickle, std::move(Bytes), MillisecondsPerByte};
}

TStep Delay(int Milliseconds) {
    return {TStep::TKind::Delay, std::string(), Milliseconds};
}

TStep Reset() {
    return {TStep::TKind::Reset, std::string(), 0};
}

TLoopbackServer::TLoopbackServer(std::vector<TStep> Script, std::uint16_t Port,
                                 const std::string& Address)
    : FScript(std::move(Script)), FListener(Listen(16, Port, Address)),
      FPort(LocalPort(FListener)) {
    // Started last, after FScript, FListener and FPort are set, because the thread reads all
    // three.
    FThread = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Written under FLock so that Pause's predicate sees it.
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
}

std::vector<std::string> TLoopbackServer::Requests() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Returns a copy, so the caller reads it without holding the lock.
    return FRequests;
}

bool TLoopbackServer::Pause(int Milliseconds) {
    std::unique_lock<std::mutex> Guard(FLock);
    if (Milliseconds <= 0) {
        // Only a look at the flag: a wait, even of no time, is a system call per connection,
        // which the benchmark's fetches would pay as part of the server's answer.
        return !FStopping;
    }
    // wait_for with a predicate returns the predicate's value. The result is false only when the
    // wait ended because of stopping.
    return !FWake.wait_for(Guard, std::chrono::milliseconds(Milliseconds),
                           [this] { return FStopping; });
}

void TLoopbackServer::Serve() {
    // Accept waits at most 50 ms, so a stop request is seen within about that long once the
    // current Play has returned.
    while (Pause(0)) {
        TSocket Connection;
        try {
            Connection = Accept(FListener, After(50));
        } catch (const ESocketError&) {
            continue; // nothing to accept yet; look at the stop flag again
        }
        try {
            Play(Connection);
        } catch (const ESocketError&) {
            // the client went away mid-script: that is what some rows are about
        }
    }
}

void TLoopbackServer::Play(TSocket& Connection) {
    std::string Head;
    char Buffer[4096];
    while (Head.find("\r\n\r\n") == std::string::npos) {
        // A Receive that throws ESocketError ends this connection in Serve. The head is not
        // recorded in that case.
        const std::size_t Got = Connection.Receive(Buffer, sizeof(Buffer), After(5000));
        if (Got == 0) {
            break;
        }
        Head.append(Buffer, Got);
    }
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Recorded even when the client closed before the blank line.
        FRequests.push_back(Head);
    }
    for (const TStep& Step : FScript) {
        switch (Step.Kind) {
        case TStep::TKind::Send:
            Connection.SendAll(Step.Bytes.data(), Step.Bytes.size(), After(10000));
            break;
        case TStep::TKind::Trickle:
            for (char C : Step.Bytes) {
                // Pauses before each byte so a stop request interrupts a long trickle. For
                // example, 100 bytes at 200 ms each takes about 20 s.
                if (!Pause(Step.Milliseconds)) {
                    return;
                }
                Connection.SendAll(&C, 1, After(10000));
            }
            break;
        case TStep::TKind::Delay:
            if (!Pause(Step.Milliseconds)) {
                return;
            }
            break;
        case TStep::TKind::Reset:
            // Returns without Close, because ResetConnection has already closed the socket.
            ResetConnection(Connection);
            return;
        }
    }
    // The orderly close ends the body of replies that are read until the connection closes.
    Connection.Close();
}

TBlackholeServer::TBlackholeServer(std::uint16_t Port, const std::string& Address)
    : FListener(Listen(0, Port, Address)), FPort(LocalPort(FListener)) {
    // Connect until one attempt is left hanging: from then on the queue is full.
    for (int Attempt = 0; Attempt < 256; ++Attempt) {
        try {
            // Each connection that succeeds stays open in FQueued to keep the queue full. The
            // first one that throws marks the queue as full. If all 256 succeed, FFull stays
            // false.
            FQueued.push_back(TSocket::Connect(Address, FPort, 1000, 300));
        } catch (const ESocketError&) {
            FFull = true;
            return;
        }
    }
}

// Binds to a port the system picks and closes it again, so nothing listens there afterwards.
std::uint16_t RefusingPort() {
    TSocket Probe = Listen(1);
    const std::uint16_t Port = LocalPort(Probe);
    Probe.Close();
    return Port;
}
