// A real serial device (a modem) as the caller's line. The rate and format
// follow what the door programs into the UART's divisor latch and LCR; DCD,
// CTS, DSR and RI come from the device's modem lines; DTR and RTS follow
// MCR. Hardware flow control is left off in the device: CTS is the door's
// business (the UART shows it and the door waits). A device without modem
// lines (a pty, for a null-modem test) counts as carrier and CTS present;
// on a pty, the other end closing is a hang-up (EIO) like any other.
// The device's own settings are restored at close().
#pragma once
#include <termios.h>

#include <memory>
#include <string>

#include "host/line_fd.h"

namespace host {

class TtyLine : public FdLine {
public:
    // Opens path (read-write, not as controlling terminal) and makes it raw.
    // On failure returns nullptr with *error set to the reason.
    static std::unique_ptr<TtyLine> open(const std::string& path, std::string* error);
    ~TtyLine() override;

    void refresh() override;
    // A device with modem lines: DCD comes on no descriptor. A pty has none;
    // its other end closing shows on the descriptor as a hang-up.
    bool modem_polled() override { return have_modem_lines_; }
    bool carrier() override;
    bool data_set_ready() override;
    bool ring_indicator() override;
    // The device's own four lines, not the plain descriptor line's shortcut.
    machine::ModemLines modem_lines() override { return LineEndpoint::modem_lines(); }
    void set_format(uint32_t baud, uint8_t lcr) override;
    void set_control(bool dtr, bool rts) override;
    void close() override;

protected:
    bool peer_ready() override;

private:
    TtyLine(int fd, const struct termios& saved);

    struct termios saved_;
    bool have_modem_lines_ = true;  // false once TIOCMGET fails (a pty)
    int modem_bits_ = 0;            // TIOCM_* bits at the last refresh
};

// The termios speed constant closest to baud (B300, ... B115200).
speed_t tty_speed_for(uint32_t baud);

// Sets t's speed (unless baud is 0), data bits, stop bits and parity as the
// UART's LCR value lcr says.
void tty_apply_format(struct termios& t, uint32_t baud, uint8_t lcr);

}  // namespace host
