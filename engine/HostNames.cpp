// DOS paths named beside their host paths for the install's messages.
#include "engine/HostNames.h"

#include "platform/drives.h"

std::string HostPathOf(const std::string& path) {
    std::string host;
    if (drives::ResolveHostPath(path.c_str(), host) != 0) {
        return "";
    }
    while (host.size() > 1 && host.back() == '/') {
        host.pop_back();
    }
    return host;
}

std::string WithHostPath(const std::string& dosPath, const std::string& hostPath) {
    return hostPath.empty() || hostPath == dosPath ? dosPath : dosPath + " (" + hostPath + ")";
}

std::string WithHostPath(const std::string& dosPath) {
    return WithHostPath(dosPath, HostPathOf(dosPath));
}
