; A DOS door reduced to its waiting loop, for comparing a waiting door's
; cost under an emulator with Pendrel's. Assembled as a .COM program:
;
;   nasm -f bin -o POLL.COM poll.asm
;
; It sets COM1 to 38400 baud 8N1 by programming the UART directly, raises
; DTR and RTS, sends a short greeting to the caller (its first bytes on the
; line), then waits as a door at its prompt does: it asks the BIOS whether
; a key is waiting (INT 16h, AH=01h) and reads the UART's line status for a
; received byte, over and over, never halting the processor. A local key or
; a byte from the caller ends it.

        cpu     8086
        org     100h

; COM1's UART registers, by offset from its base port.
COM1_BASE       equ 3F8h
UART_THR        equ COM1_BASE + 0   ; transmit holding (write, DLAB=0)
UART_RBR        equ COM1_BASE + 0   ; receive buffer (read, DLAB=0)
UART_DLL        equ COM1_BASE + 0   ; divisor latch low (DLAB=1)
UART_DLM        equ COM1_BASE + 1   ; divisor latch high (DLAB=1)
UART_IER        equ COM1_BASE + 1   ; interrupt enable (DLAB=0)
UART_FCR        equ COM1_BASE + 2   ; FIFO control (write)
UART_LCR        equ COM1_BASE + 3   ; line control
UART_MCR        equ COM1_BASE + 4   ; modem control
UART_LSR        equ COM1_BASE + 5   ; line status

; Line control bits.
LCR_DLAB        equ 80h             ; divisor latch access
LCR_8N1         equ 03h             ; 8 data bits, no parity, 1 stop bit

; Modem control bits.
MCR_DTR         equ 01h
MCR_RTS         equ 02h
MCR_OUT2        equ 08h

; Line status bits.
LSR_DR          equ 01h             ; a received byte is waiting
LSR_THRE        equ 20h             ; the transmit holding register is empty

; FIFO control: enable, clear both FIFOs.
FCR_CLEAR       equ 07h

; Divisor for 38400 baud from the UART's 1.8432 MHz clock (115200 / 38400).
BAUD_DIVISOR    equ 3

; BIOS keyboard services (INT 16h).
BIOS_KEYBOARD   equ 16h
KB_READ         equ 00h             ; AH: read a key
KB_STATUS       equ 01h             ; AH: is a key waiting? (ZF clear if so)

; DOS services (INT 21h).
DOS             equ 21h
DOS_EXIT        equ 4Ch             ; AH: end the program, AL: errorlevel

start:
        call    com_init
        mov     si, greeting
        mov     cx, greeting_len
        call    com_write
        call    wait_for_key
        mov     ax, (DOS_EXIT << 8) | 0
        int     DOS

; Sets COM1 to 38400 8N1 with its interrupts off, FIFOs cleared, DTR and RTS up.
com_init:
        mov     dx, UART_IER
        xor     al, al
        out     dx, al
        mov     dx, UART_LCR
        mov     al, LCR_DLAB
        out     dx, al
        mov     dx, UART_DLL
        mov     al, BAUD_DIVISOR & 0FFh
        out     dx, al
        mov     dx, UART_DLM
        mov     al, BAUD_DIVISOR >> 8
        out     dx, al
        mov     dx, UART_LCR
        mov     al, LCR_8N1
        out     dx, al
        mov     dx, UART_FCR
        mov     al, FCR_CLEAR
        out     dx, al
        mov     dx, UART_MCR
        mov     al, MCR_DTR | MCR_RTS | MCR_OUT2
        out     dx, al
        ret

; Sends CX bytes from DS:SI to COM1, each once the transmitter is free.
com_write:
.next:
        mov     dx, UART_LSR
.wait:
        in      al, dx
        test    al, LSR_THRE
        jz      .wait
        lodsb
        mov     dx, UART_THR
        out     dx, al
        loop    .next
        ret

; Busy-polls the local keyboard and COM1 until either has a key, and takes it.
wait_for_key:
.poll:
        mov     ah, KB_STATUS
        int     BIOS_KEYBOARD
        jnz     .local_key
        mov     dx, UART_LSR
        in      al, dx
        test    al, LSR_DR
        jz      .poll
        mov     dx, UART_RBR
        in      al, dx
        ret
.local_key:
        mov     ah, KB_READ
        int     BIOS_KEYBOARD
        ret

greeting        db      "Which Door Would You Like To Enter ? "
greeting_len    equ     $ - greeting
