// The proxy rules on arbitrary text: the part before the first NUL byte is a script's proxy
// list, a settings' server list, a bypass list and a no_proxy list, the rest a host name (queried
// on a port made of its length). Besides the sanitizers' checks, every proxy
// entry parsed must be one the client can connect to: a host of name characters and a port.

#include "proxy/ProxyRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool Condition) {
    if (!Condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string Input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t Nul = Input.find('\0');
    const std::string List = Input.substr(0, Nul);
    const std::string Host = Nul == std::string::npos ? "" : Input.substr(Nul + 1);
    for (const auto& Entries : {Proxy::ParseList(List), Proxy::ParseServerList(List)}) {
        for (const Proxy::TEntry& Entry : Entries) {
            if (Entry.Direct) {
                continue;
            }
            Require(!Entry.Host.empty() && Entry.Port != 0);
            for (char C : Entry.Host) {
                Require(static_cast<unsigned char>(C) > 0x20 && C != 0x7F && C != '/' && C != '@');
            }
        }
    }
    Proxy::TEntry Entry;
    if (Proxy::ParseHttpProxy(List, Entry)) {
        Require(!Entry.Direct && !Entry.Host.empty() && Entry.Port != 0);
    }
    (void)Proxy::Bypassed(Host, static_cast<std::uint16_t>(Host.size()), List);
    (void)Proxy::NoProxy(Host, List);
    return 0;
}
