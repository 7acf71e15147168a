; A DOS program for the tests that reports what it sees into PROBE.OUT in its current directory:
;   TAIL <its command tail>
;   one line per environment string (NAME=VALUE)
;   DRIVES <every drive letter that answers "get free space">
;   LABEL X: <volume label>      for each of those drives (findfirst, attribute 8)
;   OPEN Y <path> / OPEN N <path> for each line of PROBE.TXT in the current directory, if any
; then ends with exit code 0 (1 when PROBE.OUT cannot be created).
; Lines end in CR LF. tests/unit/platform/dosbox_support.h holds the assembled bytes:
;   nasm -f bin -o probe.exe probe.asm
        bits 16
        org 0

; MS-DOS EXE header, 32 bytes, no relocations. The image runs with CS = DS = the load segment
; (set below), SS the same with the stack at the top of its 64 KB (minimum allocation).
file_start:
        db 'MZ'
        dw file_size % 512                       ; bytes in the last page
        dw (file_size + 511) / 512               ; pages
        dw 0                                     ; relocations
        dw 2                                     ; header paragraphs
        dw 0x1000                                ; minimum allocation (paragraphs)
        dw 0xFFFF                                ; maximum allocation
        dw 0                                     ; SS, relative to the load segment
        dw 0xFFFE                                ; SP
        dw 0                                     ; checksum
        dw 0                                     ; IP
        dw 0                                     ; CS, relative
        dw 0x1C                                  ; relocation table
        dw 0                                     ; overlay
        times 32 - ($ - file_start) db 0

section image vstart=0
start:
        mov ax, cs
        mov ds, ax
        mov [psp], es
        mov ah, 0x3C                    ; create PROBE.OUT
        xor cx, cx
        mov dx, out_name
        int 0x21
        jc fail
        mov [out_handle], ax

        mov dx, tail_text               ; TAIL <command tail>
        mov cx, 5
        call write
        mov es, [psp]
        xor cx, cx
        mov cl, [es:0x80]
        push ds
        push es
        pop ds
        mov dx, 0x81
        mov bx, [cs:out_handle]
        mov ah, 0x40
        int 0x21
        pop ds
        call new_line

        mov es, [psp]                   ; the environment strings
        mov ax, [es:0x2C]
        mov es, ax
        xor si, si
env_loop:
        cmp byte [es:si], 0
        je env_done
        mov di, si
env_scan:
        cmp byte [es:di], 0
        je env_found
        inc di
        jmp env_scan
env_found:
        mov cx, di
        sub cx, si
        push ds
        push es
        pop ds
        mov dx, si
        mov bx, [cs:out_handle]
        mov ah, 0x40
        int 0x21
        pop ds
        call new_line
        mov si, di
        inc si
        jmp env_loop
env_done:

        mov dx, drives_text             ; DRIVES <letters>
        mov cx, 7
        call write
        mov byte [drive], 1
drive_loop:
        mov dl, [drive]
        mov ah, 0x36
        int 0x21
        cmp ax, 0xFFFF
        je drive_next
        mov al, [drive]
        add al, 'A' - 1
        mov bx, [drive_count]
        mov [drive_list + bx], al
        inc word [drive_count]
drive_next:
        inc byte [drive]
        cmp byte [drive], 26
        jbe drive_loop
        mov dx, drive_list
        mov cx, [drive_count]
        call write
        call new_line

        mov ah, 0x1A                    ; LABEL X: <label>, the DTA in our segment
        mov dx, dta
        int 0x21
        mov word [index], 0
label_loop:
        mov bx, [index]
        cmp bx, [drive_count]
        jae label_done
        mov al, [drive_list + bx]
        mov [pattern], al
        mov [label_text + 6], al
        mov dx, label_text
        mov cx, 9
        call write
        mov ah, 0x4E
        mov cx, 8
        mov dx, pattern
        int 0x21
        jc label_none
        mov si, dta + 0x1E
        mov di, si
label_scan:
        cmp byte [di], 0
        je label_found
        inc di
        jmp label_scan
label_found:
        mov cx, di
        sub cx, si
        mov dx, si
        call write
label_none:
        call new_line
        inc word [index]
        jmp label_loop
label_done:

        mov ax, 0x3D00                  ; OPEN Y|N <path> for each line of PROBE.TXT
        mov dx, in_name
        int 0x21
        jc opens_done
        mov bx, ax
        mov ah, 0x3F
        mov cx, 2000
        mov dx, buffer
        int 0x21
        jnc read_ok
        xor ax, ax
read_ok:
        mov [in_length], ax
        mov ah, 0x3E
        int 0x21
        mov bx, [in_length]
        mov byte [buffer + bx], 0
        mov si, buffer
line_loop:
        mov al, [si]
        cmp al, 0
        je opens_done
        cmp al, 13
        je line_skip
        cmp al, 10
        je line_skip
        mov di, si
line_scan:
        mov al, [di]
        cmp al, 0
        je line_end
        cmp al, 13
        je line_end
        cmp al, 10
        je line_end
        inc di
        jmp line_scan
line_end:
        mov [terminator], al
        mov byte [di], 0
        mov [line_start], si
        mov [line_stop], di
        mov byte [result], 'N'
        mov ax, 0x3D00
        mov dx, si
        int 0x21
        jc line_report
        mov bx, ax
        mov ah, 0x3E
        int 0x21
        mov byte [result], 'Y'
line_report:
        mov dx, open_text
        mov cx, 5
        call write
        mov dx, result
        mov cx, 2
        call write
        mov dx, [line_start]
        mov cx, [line_stop]
        sub cx, dx
        call write
        call new_line
        mov si, [line_stop]
        cmp byte [terminator], 0
        je opens_done
        inc si
        jmp line_loop
line_skip:
        inc si
        jmp line_loop
opens_done:

        mov bx, [out_handle]
        mov ah, 0x3E
        int 0x21
        mov ax, 0x4C00
        int 0x21
fail:
        mov ax, 0x4C01
        int 0x21

write:                                  ; DS:DX, CX bytes to PROBE.OUT
        mov bx, [out_handle]
        mov ah, 0x40
        int 0x21
        ret
new_line:
        mov dx, crlf
        mov cx, 2
        call write
        ret

out_name:       db 'PROBE.OUT', 0
in_name:        db 'PROBE.TXT', 0
tail_text:      db 'TAIL '
drives_text:    db 'DRIVES '
label_text:     db 'LABEL ?: '
open_text:      db 'OPEN '
result:         db 'N '
crlf:           db 13, 10
pattern:        db '?:\*.*', 0
psp:            dw 0
out_handle:     dw 0
drive:          db 0
drive_count:    dw 0
index:          dw 0
in_length:      dw 0
line_start:     dw 0
line_stop:      dw 0
terminator:     db 0
drive_list:     times 26 db 0
dta:            times 128 db 0
image_end:
file_size equ 32 + (image_end - start)
buffer equ image_end                    ; 2001 bytes past the image, inside the allocation
