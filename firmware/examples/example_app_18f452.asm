; example_app_18f452.asm - an application for the Vantrel bootloader on the
; PIC18F452, built at 0x0000 like any application (nothing special in it).
;
; Memory map: 0x0000 GOTO main (the bootloader keeps these four bytes and
; starts the application through them), 0x0008 the interrupt vector (Timer1,
; the blink), 0x0018 the low-priority vector (unused), code behind. RAM 0x000-
; 0x00F. Its configuration words are dropped by the bootloader, which keeps
; its own (the same clock).
;
; Protocol (8N1 at the bootloader's rate, lines end in CR LF):
;   VER                VER=EXAMPLE APP 1.00, once the timer interrupt has run
;                      (so the answer proves the vectors stayed the application's)
;   BOOT...            back to the bootloader, which takes the command whole
;   anything else      none
; RB0 blinks at about 3.5 Hz from the Timer1 interrupt.
;
; Built with MODBUS 1 (example-app-18f452-modbus.hex) the same commands come
; and go in Modbus RTU frames: address, command, CRC-16/MODBUS. Its address is
; the bootloader's (the settings row's SET_MODBUS byte, 01..F7, else
; MODBUS_FIRST); frames for another address and frames whose CRC fails are
; ignored. A frame ends at its CRC (after CR LF) or after two Timer1 overflows
; (36-71 ms) of silence. "BOOT" of a frame to its address goes to the
; bootloader, which checks the rest and answers (it takes the CRC of the
; address and "BOOT" from PRODH:PRODL).

        #include "chip_18f452.inc"
        #include "boot_constants.inc"

TICKS_PER_TOGGLE equ    8               ; Timer1 overflows (28 per second) per LED change

        cblock  0x000
        A_FLAGS                         ; bit 0: the interrupt has run
        A_TICKS                         ; overflows until the LED changes
        A_N                             ; bytes of the line so far
        A_CH
        A_LINE:5                        ; the line's first five bytes
        A_QUIET                         ; Timer1 overflows since the last byte
        A_ADR                           ; Modbus: this chip's address
        A_FRADR                         ; Modbus: the frame's address byte
        A_SEEN                          ; Modbus: the address byte has come
        A_P1, A_P2, A_P3                ; Modbus: the three bytes before A_CH
        CRC_L, CRC_H, CRC_T, CRC_U      ; modbus_crc.inc's
        endc

QUIET_OVERFLOWS equ     d'2'            ; a frame's silence: 2 overflows, 36-71 ms

        org     0x0000
        goto    main

        org     0x0008
        goto    isr

        org     0x0018
        retfie

; isr: Timer1 overflow; toggles RB0 every TICKS_PER_TOGGLE overflows.
isr:
        bcf     PIR1, TMR1IF
        bsf     A_FLAGS, 0
        incf    A_QUIET, F
        decfsz  A_TICKS, F
        retfie  FAST
        movlw   TICKS_PER_TOGGLE
        movwf   A_TICKS
        btg     LATB, 0
        retfie  FAST

main:
        clrf    A_FLAGS
        clrf    A_N
        if MODBUS
        rcall   frame_reset
        rcall   address_load
        endif
        movlw   TICKS_PER_TOGGLE
        movwf   A_TICKS
        bcf     TRISB, 0
        movlw   low(BAUD_N)
        movwf   SPBRG
        movlw   (1<<TXEN) | (1<<BRGH)
        movwf   TXSTA
        movlw   (1<<SPEN) | (1<<CREN)
        movwf   RCSTA
        clrf    TMR1H
        clrf    TMR1L
        movlw   (1<<TMR1ON)             ; Fosc/4, 1:1
        movwf   T1CON
        bsf     PIE1, TMR1IE
        bsf     INTCON, PEIE
        bsf     INTCON, GIE
loop:
        btfsc   RCSTA, OERR
        bra     overrun
        if MODBUS
        btfsc   PIR1, RCIF
        bra     m_byte
        movlw   QUIET_OVERFLOWS         ; silence: whatever came is no frame
        cpfslt  A_QUIET
        rcall   frame_reset
        bra     loop
        else
        btfss   PIR1, RCIF
        bra     loop
        endif
        movff   RCREG, A_CH
        movlw   5                       ; keep the first five bytes
        cpfslt  A_N
        bra     counted
        lfsr    FSR0, A_LINE
        movf    A_N, W
        movff   A_CH, PLUSW0
counted:
        incf    A_N, F
        movlw   4                       ; "BOOT" at the start of a line
        cpfseq  A_N
        bra     line_end
        rcall   line_is_boot
        bnz     line_end
        clrf    INTCON                  ; the bootloader takes the rest of the command
        goto    BOOT_START + 4
line_end:
        movlw   0x0A
        cpfseq  A_CH
        bra     loop
        movlw   5                       ; "VER" CR LF
        cpfseq  A_N
        bra     next_line
        rcall   line_is_ver
        bnz     next_line
        btfsc   A_FLAGS, 0
        rcall   send_version
next_line:
        clrf    A_N
        bra     loop
overrun:
        bcf     RCSTA, CREN
        bsf     RCSTA, CREN
        clrf    A_N
        if MODBUS
        rcall   frame_reset
        endif
        bra     loop

        if MODBUS
        #include "modbus_crc.inc"

; m_byte: a byte of a frame. The first is the address; the payload's first
; five bytes are kept in A_LINE, A_N counts the payload with its CRC.
m_byte:
        movff   RCREG, A_CH
        clrf    A_QUIET
        movf    A_CH, W
        rcall   crc_update
        btfsc   A_SEEN, 0
        bra     m_payload
        movff   A_CH, A_FRADR
        bsf     A_SEEN, 0
        bra     loop
m_payload:
        movlw   5
        cpfslt  A_N
        bra     m_counted
        lfsr    FSR0, A_LINE
        movf    A_N, W
        movff   A_CH, PLUSW0
m_counted:
        incf    A_N, F
        btfsc   STATUS, Z
        decf    A_N, F                  ; stays at 255 on a long frame
        movf    A_FRADR, W              ; only frames to this chip matter
        xorwf   A_ADR, W
        bnz     m_end
        movlw   4                       ; "BOOT": the bootloader takes the frame
        cpfseq  A_N
        bra     m_end
        rcall   line_is_boot
        bnz     m_end
        clrf    INTCON
        movff   CRC_L, PRODL            ; the bootloader goes on with the CRC
        movff   CRC_H, PRODH
        goto    BOOT_START + 4
m_end:
        movf    CRC_L, W                ; CR LF, CRC lo, CRC hi, and the CRC holds
        iorwf   CRC_H, W
        bnz     m_more
        movlw   0x0A
        cpfseq  A_P2
        bra     m_more
        movlw   0x0D
        cpfseq  A_P3
        bra     m_more
        movf    A_FRADR, W
        xorwf   A_ADR, W
        bnz     m_done
        movlw   7                       ; "VER" CR LF + CRC
        cpfseq  A_N
        bra     m_done
        rcall   line_is_ver
        bnz     m_done
        btfsc   A_FLAGS, 0
        rcall   send_version
m_done:
        rcall   frame_reset
        bra     loop
m_more:
        movff   A_P2, A_P3
        movff   A_P1, A_P2
        movff   A_CH, A_P1
        bra     loop

; frame_reset: the next byte starts a frame. Clobbers nothing else.
frame_reset:
        clrf    A_N
        clrf    A_SEEN
        clrf    A_QUIET
        clrf    A_P1
        clrf    A_P2
        clrf    A_P3
        setf    CRC_L
        setf    CRC_H
        return

; address_load: A_ADR from the settings row, by the bootloader's rule.
; Clobbers W, TBLPTR, TABLAT.
address_load:
        TBLPTR_SET SETTINGS + SET_MODBUS
        tblrd*
        movlw   MODBUS_FIRST
        movwf   A_ADR
        movf    TABLAT, W
        bz      al_done
        movlw   MODBUS_LAST + 1
        cpfslt  TABLAT
        bra     al_done
        movff   TABLAT, A_ADR
al_done:
        return
        endif

; line_is_boot, line_is_ver: Z set when A_LINE starts with "BOOT" or is
; "VER" CR LF. Clobbers W, FSR0.
line_is_boot:
        lfsr    FSR0, A_LINE
        movlw   'B'
        cpfseq  POSTINC0
        bra     not_it
        movlw   'O'
        cpfseq  POSTINC0
        bra     not_it
        cpfseq  POSTINC0
        bra     not_it
        movlw   'T'
        cpfseq  POSTINC0
        bra     not_it
        bsf     STATUS, Z
        return
line_is_ver:
        lfsr    FSR0, A_LINE
        movlw   'V'
        cpfseq  POSTINC0
        bra     not_it
        movlw   'E'
        cpfseq  POSTINC0
        bra     not_it
        movlw   'R'
        cpfseq  POSTINC0
        bra     not_it
        movlw   0x0D
        cpfseq  POSTINC0
        bra     not_it
        movlw   0x0A
        cpfseq  INDF0
        bra     not_it
        bsf     STATUS, Z
        return
not_it:
        bcf     STATUS, Z
        return

; send_version: the version reply. Clobbers W, TBLPTR, TABLAT.
send_version:
        if MODBUS
        setf    CRC_L
        setf    CRC_H
        movf    A_ADR, W
        rcall   tx_crc
        movlw   'B'
        rcall   tx_crc
        endif
        movlw   upper(version)
        movwf   TBLPTRU
        movlw   high(version)
        movwf   TBLPTRH
        movlw   low(version)
        movwf   TBLPTRL
sv_next:
        tblrd*+
        movf    TABLAT, W
        bz      sv_end
        if MODBUS
        rcall   tx_crc
        else
        rcall   tx_wait
        endif
        bra     sv_next
sv_end:
        if MODBUS
        movf    CRC_L, W                ; the CRC, low byte first
        rcall   tx_wait
        movf    CRC_H, W
        rcall   tx_wait
        endif
        return

        if MODBUS
; tx_crc: send W and fold it into the CRC. Clobbers W, A_CH, CRC_T, CRC_U.
tx_crc:
        movwf   A_CH
        rcall   crc_update
        movf    A_CH, W
        endif
; tx_wait: send W. Clobbers nothing.
tx_wait:
        btfss   PIR1, TXIF
        bra     tx_wait
        movwf   TXREG
        return

version:
        db      "VER=EXAMPLE APP 1.00", 0x0D, 0x0A, 0

        BOOT_CONFIG
        end
