; bootloader_18f452.asm - the Vantrel serial bootloader for the PIC18F452.
;
; Memory map (program memory, byte addresses; chip_18f452.inc has the detail):
;   0x000000-0x000003  GOTO 0x007400: the reset vector stays the bootloader's
;   0x000004-0x0073FF  the application (built at 0x0000 like any other; its
;                      bytes 0-3 are kept in the settings row)
;   0x007400-0x007FBF  the bootloader
;   0x007FC0-0x007FFF  settings: kept bytes 0-3, GOTO 0x000004, valid mark,
;                      Modbus address (+10)
;   0xF00000-0xF000FF  data EEPROM (in HEX files)
; MODBUS 1 (gpasm -D MODBUS=1): every command and reply in a Modbus RTU
; frame (modbus_frame.inc), the address in the settings row.
; Clock 7.3728 MHz (HS), 8N1 at BAUD (115200 unless built otherwise).
;
; Protocol (each command and reply ends in CR LF):
;   BOOTi              VER=<version> <chip>
;   BOOT: + record     OK / DOWNLOAD (end of file) / FORMAT / ERROR
;   BOOT# + record     OK / DOWNLOAD (end of file) / FORMAT / ERROR
;   BOOTg              none; a valid application starts
;   BOOT$hh            ADR=hh / FORMAT (a Modbus build keeps the address)
;   other BOOT...      FORMAT
;   anything else      none

#define BOOT_VERSION "1.00"
        #include "chip_18f452.inc"
        #include "boot_constants.inc"
        #include "boot_ram.inc"
        #include "boot_main.inc"
        #include "line_input.inc"
        #include "reply.inc"
        #include "hex_record.inc"
        #include "flash_write.inc"
        #include "settings.inc"
        #include "modbus_frame.inc"
        #include "boot_image.inc"
        end
