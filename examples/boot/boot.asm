; A boot sector that shows the logo logo2dat made from logo.txt, then halts.
;
; The 800 bytes of logo.dat do not fit beside the code in the 512-byte boot sector, so they
; follow it on the disk, from the second sector on, and the boot sector loads them with the
; BIOS disk service (int 13h) before copying them into the text screen.
;
;   nasm -f bin -I <directory of logo.dat>/ boot.asm -o logo-boot.img
;   qemu-system-i386 -drive format=raw,file=logo-boot.img,if=floppy

        bits 16
        org 0x7c00

ROWS            equ 10
ROW_BYTES       equ 80                  ; forty cells, each a character and an attribute
SCREEN_ROW      equ 160                 ; bytes of one row of the 80x25 screen
LOGO_SECTORS    equ (logo_end - logo + 511) / 512
STATUS          equ 0x0500              ; 'LOGO' once the logo is on the screen, 'FAIL' if
                                        ; it could not be loaded: what a test waits for

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7c00
        sti
        cld
        mov [boot_drive], dl

        mov di, 3                       ; tries: a floppy read may fail while the motor spins up
.read:
        mov ax, 0x0200 | LOGO_SECTORS   ; read sectors
        mov cx, 0x0002                  ; cylinder 0, sector 2: right after this one
        xor dh, dh                      ; head 0
        mov dl, [boot_drive]
        mov bx, logo                    ; to es:bx, where the assembler placed the label
        int 0x13
        jnc .show
        xor ah, ah                      ; reset the drive, then try again
        int 0x13
        dec di
        jnz .read
        mov dword [STATUS], 'FAIL'
        jmp halt

.show:
        mov ax, 0x0003                  ; 80x25 colour text mode, which clears the screen
        int 0x10
        mov ax, 0x1003                  ; attribute bit 7 means a bright background, not
        xor bl, bl                      ; blinking, so 240 is a solid light block
        int 0x10
        mov ah, 0x01                    ; hide the cursor
        mov cx, 0x2000
        int 0x10

        mov ax, 0xb800                  ; the colour text screen
        mov es, ax
        mov si, logo
        xor di, di
        mov dx, ROWS
.row:
        mov cx, ROW_BYTES / 2
        rep movsw
        add di, SCREEN_ROW - ROW_BYTES  ; row r of the logo on row r of the screen
        dec dx
        jnz .row

        mov dword [STATUS], 'LOGO'
halt:
        cli
        hlt
        jmp halt

boot_drive:
        db 0

        times 510 - ($ - $$) db 0
        dw 0xaa55

logo:
%include "logo.dat"
logo_end:

        times 1474560 - ($ - $$) db 0   ; a whole 1.44 MB floppy, whose size tells its geometry
