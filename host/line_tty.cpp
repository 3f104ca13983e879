// A serial device as the caller's line.
#include "host/line_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/caller_devices.h"
#include "platform/ports.h"

namespace host {

namespace {

// Rates a serial device may be set to.
constexpr struct {
    uint32_t rate;
    speed_t speed;
} SPEEDS[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Raw, 8 bits, receiver on, modem lines ignored by the driver (we read DCD
// ourselves), no hardware or software flow control.
void make_raw(struct termios& t) {
    cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

}  // namespace

// Nearest by distance; exact rates come out exact.
speed_t tty_speed_for(uint32_t baud) {
    speed_t best = B9600;
    uint32_t best_gap = UINT32_MAX;
    for (const auto& s : SPEEDS) {
        uint32_t gap = s.rate > baud ? s.rate - baud : baud - s.rate;
        if (gap < best_gap) {
            best_gap = gap;
            best = s.speed;
        }
    }
    return best;
}

// Open, remember the settings, go raw; each step checked.
std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        *error = path + " is not a terminal device: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    note_caller_descriptor(fd);  // the device opened, not whatever the name means later
    std::unique_ptr<TtyLine> line(new TtyLine(fd, t));
    make_raw(t);
    int rc;
    do rc = tcsetattr(fd, TCSANOW, &t);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *error = "cannot set up " + path + ": " + std::strerror(errno);
        return nullptr;  // the line puts back what it changed and closes the device
    }
    line->refresh();
    return line;
}

// One descriptor for both directions, owned.
TtyLine::TtyLine(int fd, const struct termios& saved) : FdLine(fd, fd, true), saved_(saved) {}

// Leaves the device as found.
TtyLine::~TtyLine() { TtyLine::close(); }

// One TIOCMGET per pump.
void TtyLine::refresh() {
    if (!have_modem_lines_ || closed_) return;
    int bits = 0;
    if (ioctl(in_fd_, TIOCMGET, &bits) != 0) {
        have_modem_lines_ = false;
        return;
    }
    modem_bits_ = bits;
}

// DCD, on a line that has not hung up otherwise.
bool TtyLine::carrier() {
    if (!FdLine::carrier()) return false;
    return !have_modem_lines_ || (modem_bits_ & TIOCM_CD);
}

// CTS from the device.
bool TtyLine::peer_ready() { return !have_modem_lines_ || (modem_bits_ & TIOCM_CTS); }

// DSR from the device.
bool TtyLine::data_set_ready() {
    if (!have_modem_lines_) return carrier();
    return modem_bits_ & TIOCM_DSR;
}

// RI from the device.
bool TtyLine::ring_indicator() { return have_modem_lines_ && (modem_bits_ & TIOCM_RNG); }

// Rate from the divisor latch, and data bits, stop bits and parity from LCR.
void tty_apply_format(struct termios& t, uint32_t baud, uint8_t lcr) {
    if (baud > 0) {
        speed_t s = tty_speed_for(baud);
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= SIZES[lcr & uart::LCR_WLEN_MASK];
    if (lcr & uart::LCR_STOP) t.c_cflag |= CSTOPB;
    if (lcr & uart::LCR_PARITY) {
        t.c_cflag |= PARENB;
        if (!(lcr & uart::LCR_EPAR)) t.c_cflag |= PARODD;
        if (lcr & uart::LCR_SPAR) t.c_cflag |= CMSPAR;
    }
}

// The device takes the format; LCR's break bit holds a break on the line.
void TtyLine::set_format(uint32_t baud, uint8_t lcr) {
    if (closed_) return;
    struct termios t;
    if (tcgetattr(in_fd_, &t) != 0) return;
    tty_apply_format(t, baud, lcr);
    tcsetattr(in_fd_, TCSANOW, &t);
    ioctl(in_fd_, (lcr & uart::LCR_SBC) ? TIOCSBRK : TIOCCBRK);
}

// DTR and RTS as MCR has them.
void TtyLine::set_control(bool dtr, bool rts) {
    if (closed_) return;
    int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (set) ioctl(in_fd_, TIOCMBIS, &set);
    if (clear) ioctl(in_fd_, TIOCMBIC, &clear);
}

// Output flushed, settings back, device closed.
void TtyLine::close() {
    if (closed_) return;
    if (!dead_ && queued() > 0) flush(1000);
    tcsetattr(in_fd_, TCSANOW, &saved_);
    FdLine::close();
}

}  // namespace host
