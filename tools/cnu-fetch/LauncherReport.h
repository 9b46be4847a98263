#pragma once
// cnu-fetch --launcher PATH: what the launcher at PATH would do on this machine now, for this
// user, one line per step, without running it and without changing anything (no stamp written,
// no box, nothing opened).

#include <cstdio>
#include <string>

enum TLauncherVerdict {
    LauncherWouldOffer = 0,   // a query is due now and its answer would be offered
    LauncherOffersNothing = 1,
    LauncherUnreadable = 2,   // no launcher's settings could be read from PATH
};

TLauncherVerdict ReportLauncher(const std::string& LauncherPath, std::FILE* Out);
