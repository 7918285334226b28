; A DOS program that shows the logo logo2dat made from logo.txt in the top left of the text
; screen, waits for a key and returns to DOS. logo.dat is 800 bytes of data and goes into the
; .COM file as it is: DOS loads the whole file, up to almost 64 KB, before it starts it.
;
;   nasm -f bin -I <directory of logo.dat>/ logo.asm -o logo.com
;
; Built with -DDUMP_SCREEN it waits for no key: it reads the ten rows back from the screen and
; writes them, 800 bytes, to SCREEN.BIN in the current directory, which is what a test compares
; with the picture. If DOS cannot create, write or close the file, it says so and exits with 1.
;
;   nasm -f bin -DDUMP_SCREEN -I <directory of logo.dat>/ logo.asm -o logodump.com

        bits 16
        org 0x100                       ; DOS loads a .COM at offset 100h of its segment

ROWS            equ 10
ROW_BYTES       equ 80                  ; forty cells, each a character and an attribute
SCREEN_ROW      equ 160                 ; bytes of one row of the 80x25 screen
SCREEN_SEGMENT  equ 0xb800              ; the colour text screen

start:
        cld                             ; cs = ds = es = ss: our segment, as DOS gives a .COM
        mov ax, 0x0003                  ; 80x25 colour text mode, which clears the screen
        int 0x10
        mov ax, 0x1003                  ; attribute bit 7 means a bright background, not
        xor bl, bl                      ; blinking, so 240 is a solid light block
        int 0x10
        mov ah, 0x01                    ; hide the cursor, which would sit on the logo
        mov cx, 0x2000
        int 0x10

        mov ax, SCREEN_SEGMENT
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

%ifdef DUMP_SCREEN
        push ds                         ; the screen's rows, back into screen_copy
        pop es
        mov ax, SCREEN_SEGMENT
        mov ds, ax
        xor si, si
        mov di, screen_copy
        mov dx, ROWS
.read_row:
        mov cx, ROW_BYTES / 2
        rep movsw
        add si, SCREEN_ROW - ROW_BYTES
        dec dx
        jnz .read_row
        push es
        pop ds

        mov ah, 0x3c                    ; create the file, or empty the one there is
        xor cx, cx                      ; with no attributes: an ordinary file
        mov dx, dump_name
        int 0x21
        mov dx, cannot_create
        jc fail
        mov bx, ax                      ; the file's handle
        mov ah, 0x40                    ; write
        mov cx, ROWS * ROW_BYTES
        mov dx, screen_copy
        int 0x21
        mov dx, cannot_write
        jc fail
        cmp ax, cx                      ; DOS reports a full disk as a short write, no error
        mov dx, disk_full
        mov ax, 0
        jne fail
        mov ah, 0x3e                    ; close: only now is the file's size on the disk
        int 0x21
        mov dx, cannot_close
        jc fail
%else
        xor ah, ah                      ; wait for a key
        int 0x16
%endif

        call restore_screen
        mov ax, 0x4c00                  ; back to DOS, exit code 0
        int 0x21

; Sets the text mode again, which clears the screen and brings back blinking and the cursor
; as DOS had them.
restore_screen:
        mov ax, 0x0003
        int 0x10
        ret

%ifdef DUMP_SCREEN
; dx: the message; ax: DOS's error code, or 0 where DOS gave none.
fail:
        push ax
        push dx
        call restore_screen             ; first, so that the message stays on the screen
        pop dx
        mov ah, 0x09                    ; print the text at ds:dx up to '$'
        int 0x21
        pop ax
        test ax, ax
        jz .end
        aam                             ; ah, al = the tens and the units: DOS's codes are < 100
        add ax, '00'
        xchg al, ah
        mov [error_digits], ax
        mov dx, error_code
        mov ah, 0x09
        int 0x21
.end:
        mov dx, newline
        mov ah, 0x09
        int 0x21
        mov ax, 0x4c01                  ; back to DOS, exit code 1
        int 0x21

dump_name:      db 'SCREEN.BIN', 0
cannot_create:  db 'logo: cannot create SCREEN.BIN$'
cannot_write:   db 'logo: cannot write SCREEN.BIN$'
disk_full:      db 'logo: cannot write SCREEN.BIN: the disk is full$'
cannot_close:   db 'logo: cannot close SCREEN.BIN$'
error_code:     db ' (DOS error '
error_digits:   db '00)$'
newline:        db 13, 10, '$'
%endif

logo:
%include "logo.dat"

%ifdef DUMP_SCREEN
        section .bss                    ; after the file's end, in the segment DOS gave us
screen_copy:    resb ROWS * ROW_BYTES
%endif
