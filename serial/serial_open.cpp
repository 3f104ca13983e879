// Setting up and tearing down the serial line: the port and interrupt line
// of the caller's COM port, the test that a UART answers there, the receive
// interrupt, and the rate and line format.
#include "serial/serial_port.h"

#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "session/door_session.h"

// The one serial port of the run; every field is zero at load, so the ring
// reads as empty before the port is opened.
SerialPort serial_port;

namespace {

// Where a COM port sits: base address and interrupt line, with the 8259
// values that go with the line.
struct PortPlace {
    uint16_t base;
    int16_t irq_vector;
    uint16_t pic_enable_mask;
    uint16_t pic_irq_bit;
};

// COM1 (IRQ 4) and COM2 (IRQ 3), the two ports with built-in addresses.
constexpr PortPlace standard_ports[2] = {
    {COM1_BASE, IRQ_VECTOR_BASE + 4, 0xEF, 0x10},
    {COM2_BASE, IRQ_VECTOR_BASE + 3, 0xF7, 0x08},
};

// Lowest and highest IRQ of the first interrupt controller a configured port may use.
constexpr int16_t CUSTOM_IRQ_LOWEST = 2;
constexpr int16_t CUSTOM_IRQ_HIGHEST = 7;

// The value a port with no device behind it reads.
constexpr uint8_t NO_DEVICE = 0xFF;

// The rates the driver programs, with their divisor latch values.
struct RateEntry {
    uint16_t baud;
    uint16_t divisor;
};

// 115200 divided by each rate.
constexpr RateEntry rate_table[] = {
    {300, 384}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}, {19200, 6}, {38400, 3},
};

// IER with every UART interrupt off, and FCR with the FIFOs off.
constexpr uint8_t IER_ALL_OFF = 0x00;
constexpr uint8_t FCR_FIFOS_OFF = 0x00;

// Line control value's parity part: parity enable and even parity.
constexpr uint8_t LCR_EVEN_PARITY = uart::LCR_PARITY | uart::LCR_EPAR;

// Fills in the port place for com_port_index, or returns false when there
// is no such port or its configured IRQ is outside 2 to 7.
bool choose_port(int16_t index, int16_t irq, uint16_t base, PortPlace* place) {
    if (index == 0 || index == 1) {
        *place = standard_ports[index];
        return true;
    }
    if (index != 2 && index != 3) return false;
    if (irq < CUSTOM_IRQ_LOWEST || irq > CUSTOM_IRQ_HIGHEST) return false;
    uint16_t bit = static_cast<uint16_t>(1u << irq);
    place->base = base;
    place->irq_vector = static_cast<int16_t>(irq + IRQ_VECTOR_BASE);
    place->pic_irq_bit = bit;
    place->pic_enable_mask = static_cast<uint16_t>(~bit & 0xFF);
    return true;
}

// Works out every register address once, from the base.
void store_register_ports(uint16_t base) {
    serial_port.base_port = base;
    serial_port.thr_port = base + uart::THR;
    serial_port.dll_port = base + uart::DLL;
    serial_port.dlm_port = base + uart::DLM;
    serial_port.ier_port = base + uart::IER;
    serial_port.fcr_port = base + uart::FCR;
    serial_port.lcr_port = base + uart::LCR;
    serial_port.mcr_port = base + uart::MCR;
    serial_port.lsr_port = base + uart::LSR;
    serial_port.msr_port = base + uart::MSR;
}

// Gives the ring's block back and leaves the ring empty and pointing nowhere.
void release_ring() {
    dos_free(serial_port.rx.start);
    serial_port.rx.start = nullptr;
    serial_port.rx.end = nullptr;
    serial_port.rx.head = nullptr;
    serial_port.rx.tail = nullptr;
}

// Looks the rate up in the rate table; 0 when it is not there.
uint16_t rate_divisor(uint16_t baud) {
    for (const RateEntry& entry : rate_table) {
        if (entry.baud == baud) return entry.divisor;
    }
    return 0;
}

}  // namespace

// Opens the caller's COM port with a receive ring of ring_size bytes; irq and
// base are the configured port's (COM3, COM4). Returns 0, or 1 on any failure.
int16_t serial_open(uint16_t ring_size, int16_t irq, uint16_t base) {
    uint8_t* block = static_cast<uint8_t*>(dos_malloc(ring_size));
    if (block == nullptr) return 1;
    serial_port.rx.start = block;
    serial_port.rx.end = block + ring_size;
    serial_port.rx.head = block;
    serial_port.rx.tail = block;

    PortPlace place{};
    if (!choose_port(door_session.com_port_index, irq, base, &place)) {
        release_ring();
        return 1;
    }
    serial_port.irq_vector = place.irq_vector;
    serial_port.pic_enable_mask = place.pic_enable_mask;
    serial_port.pic_irq_bit = place.pic_irq_bit;
    store_register_ports(place.base);

    // Nothing has been written to a port or a vector up to here.
    if (uart_missing() == 1) {
        release_ring();
        return 1;
    }

    serial_port.saved_serial_vector = getvect(serial_port.irq_vector);
    setvect(serial_port.irq_vector, serial_rx_interrupt);

    // FIFOs on with a 14-byte trigger; a transmitter still busy drops it to 1 byte.
    outportb(serial_port.fcr_port, uart::FCR_ENABLE_FIFO | uart::FCR_TRIGGER_14);
    uint8_t idle = uart::LSR_THRE | uart::LSR_TEMT;
    if ((inportb(serial_port.lsr_port) & idle) != idle) {
        outportb(serial_port.fcr_port, uart::FCR_ENABLE_FIFO | uart::FCR_TRIGGER_1);
    }

    outportb(serial_port.mcr_port, uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2);
    outportb(serial_port.ier_port, uart::IER_RDI);

    uint8_t mask = inportb(pic::PIC1_MASK);
    outportb(pic::PIC1_MASK, static_cast<uint8_t>(mask & serial_port.pic_enable_mask));

    serial_port.is_open = 1;
    return 0;
}

// Returns 1 when RBR, LSR and LCR all read FFh (no UART at base_port), else 0.
int16_t uart_missing() {
    if (inportb(serial_port.base_port) != NO_DEVICE) return 0;
    if (inportb(serial_port.lsr_port) != NO_DEVICE) return 0;
    if (inportb(serial_port.lcr_port) != NO_DEVICE) return 0;
    return 1;
}

// Programs port_baud and the format: word_length 5 to 8 data bits, even
// parity when parity is nonzero, one stop bit. Returns 0, 1 when no UART
// answers, 2 for an argument out of range or a rate not in the table.
int16_t serial_set_line(int16_t parity, int16_t word_length) {
    int16_t index = door_session.com_port_index;
    if (index < 0 || index > 4 || parity > 1 || word_length > 8) return 2;
    if (uart_missing() == 1) return 1;

    uint8_t line_control = static_cast<uint8_t>((word_length - 5) + (parity != 0 ? LCR_EVEN_PARITY : 0));
    uint16_t divisor = rate_divisor(door_session.port_baud);
    if (divisor == 0) return 2;

    outportb(serial_port.lcr_port, uart::LCR_DLAB);
    outportb(serial_port.dll_port, static_cast<uint8_t>(divisor % 256));
    outportb(serial_port.dlm_port, static_cast<uint8_t>(divisor / 256));
    outportb(serial_port.lcr_port, line_control);
    return 0;
}

// Turns the receive interrupt off at the UART and the interrupt controller,
// puts the old handler back and releases the ring. DTR, RTS and OUT2 stay on.
void serial_close() {
    if (serial_port.is_open == 0) return;
    outportb(serial_port.ier_port, IER_ALL_OFF);
    outportb(serial_port.fcr_port, FCR_FIFOS_OFF);

    uint8_t mask = inportb(pic::PIC1_MASK);
    outportb(pic::PIC1_MASK, static_cast<uint8_t>(mask | serial_port.pic_irq_bit));

    setvect(serial_port.irq_vector, serial_port.saved_serial_vector);
    serial_port.is_open = 0;
    release_ring();
}
