// The devices that carry the caller, compared as devices.
#include "host/caller_devices.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace host {

namespace {

struct Watch {
    void (*call)(void*);
    void* context;
};

std::vector<DeviceIdentity> caller_devices;
std::vector<Watch> watches;

// The identity in st; a terminal's own device number when fd names one.
DeviceIdentity from_stat(const struct stat& st, int fd) {
    DeviceIdentity id;
    id.character = S_ISCHR(st.st_mode);
    id.rdev = st.st_rdev;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    unsigned int real = 0;
    if (id.character && fd >= 0 && ioctl(fd, TIOCGDEV, &real) == 0) id.rdev = static_cast<dev_t>(real);
    return id;
}

// Adds id unless it is there already, then tells the watchers.
void note(const DeviceIdentity& id) {
    if (!carries_caller(id)) caller_devices.push_back(id);
    std::vector<Watch> now = watches;  // a watcher may unwatch itself
    for (const Watch& w : now) w.call(w.context);
}

}  // namespace

// Character devices by number, other files by device and inode.
bool DeviceIdentity::same_as(const DeviceIdentity& other) const {
    if (character != other.character) return false;
    if (character) return rdev == other.rdev;
    return dev == other.dev && ino == other.ino;
}

// fstat, and TIOCGDEV for a terminal.
bool identify_descriptor(int fd, DeviceIdentity* out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *out = from_stat(st, fd);
    return true;
}

// The file on fd is the caller's.
void note_caller_descriptor(int fd) {
    DeviceIdentity id;
    if (identify_descriptor(fd, &id)) note(id);
}

// Any noted device the same as identity.
bool carries_caller(const DeviceIdentity& identity) {
    return std::any_of(caller_devices.begin(), caller_devices.end(),
                       [&](const DeviceIdentity& d) { return d.same_as(identity); });
}

// One more watcher.
void watch_caller_devices(void (*watch)(void* context), void* context) {
    watches.push_back(Watch{watch, context});
}

// The watcher with context goes.
void unwatch_caller_devices(void* context) {
    std::erase_if(watches, [&](const Watch& w) { return w.context == context; });
}

// A clean slate.
void reset_caller_devices() {
    caller_devices.clear();
    watches.clear();
}

}  // namespace host
