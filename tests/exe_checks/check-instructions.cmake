# Fails unless every instruction in the executable's code is one that a Pentium Pro has, the
# processor the README names as the least the exe needs: it lists each other one, with the
# function it is in.
#
#   cmake -DOBJDUMP=<objdump> -DEXECUTABLE=<file.exe> -P check-instructions.cmake
#
# The Pentium Pro's instruction set, as objdump names it in Intel syntax: the 80386's, the
# 80486's and the Pentium's integer instructions, the x87's, and what the Pentium Pro brought
# (CMOVcc, FCMOVcc, FCOMI and FUCOMI, RDPMC, UD2, the multi-byte NOP). No MMX (the Pentium II
# and the Pentium MMX), no SSE, no FXSAVE, no SYSENTER: an instruction that uses an mm or xmm
# register is refused whatever its name. The mingw-w64 start-up code is compiled for i686 too
# and is checked with the rest: its CMOV is why the exe needs a Pentium Pro.

cmake_minimum_required(VERSION 3.25)

set(integer_80386
    aaa aad aam aas adc add and arpl bound bsf bsr bt btc btr bts call cbw cdq clc cld cli
    clts cmc cmp cmps cmpsb cmpsd cmpsw cwd cwde daa das dec div enter hlt idiv imul in inc
    ins insb insd insw int int3 into iret iretd iretw ja jae jb jbe jcxz je jecxz jg jge jl
    jle jmp jne jno jnp jns jo jp js lahf lar lds lea leave les lfs lgdt lgs lidt lldt lmsw
    lods lodsb lodsd lodsw loop loope loopne lsl lss ltr mov movs movsb movsd movsw movsx movzx
    mul neg nop not or out outs outsb outsd outsw pop popa popad popaw popf popfd popfw push
    pusha pushad pushaw pushf pushfd pushfw rcl rcr ret retf rol ror sahf sal sar sbb scas
    scasb scasd scasw seta setae setb setbe sete setg setge setl setle setne setno setnp setns
    seto setp sets sgdt shl shld shr shrd sidt sldt smsw stc std sti stos stosb stosd stosw str
    sub test verr verw wait fwait xchg xlat xor)
set(integer_80486 bswap cmpxchg invd invlpg wbinvd xadd)
set(integer_pentium cmpxchg8b cpuid rdmsr rdtsc rsm wrmsr)
set(x87
    f2xm1 fabs fadd faddp fbld fbstp fchs fclex fcom fcomp fcompp fcos fdecstp fdiv fdivp fdivr
    fdivrp ffree fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fist fistp fisub
    fisubr fld fld1 fldcw fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnclex
    fninit fnop fnsave fnstcw fnstenv fnstsw fpatan fprem fprem1 fptan frndint frstor fsave
    fscale fsin fsincos fsqrt fst fstcw fstenv fstp fstsw fsub fsubp fsubr fsubrp ftst fucom
    fucomp fucompp fxam fxch fxtract fyl2x fyl2xp1)
set(pentium_pro
    cmova cmovae cmovb cmovbe cmove cmovg cmovge cmovl cmovle cmovne cmovno cmovnp cmovns cmovo
    cmovp cmovs fcmovb fcmovbe fcmove fcmovnb fcmovnbe fcmovne fcmovnu fcmovu fcomi fcomip
    fucomi fucomip rdpmc ud2)
# Prefixes, which objdump writes as words before the instruction.
set(prefixes lock rep repe repne repnz repz cs ds es fs gs ss data16 addr16)
set(allowed ${integer_80386} ${integer_80486} ${integer_pentium} ${x87} ${pentium_pro})

# Where the code ends: .text ends with the constructor and destructor tables, which are data.
include("${CMAKE_CURRENT_LIST_DIR}/text-tables.cmake")
execute_process(COMMAND "${OBJDUMP}" -h "${EXECUTABLE}" OUTPUT_VARIABLE sections
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT sections MATCHES "\n +[0-9]+ \\.text +([0-9a-f]+) +([0-9a-f]+) ")
    message(FATAL_ERROR "${OBJDUMP} -h ${EXECUTABLE} shows no .text: ${status}")
endif()
math(EXPR text_end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR tail_start "${text_end} - 0x400" OUTPUT_FORMAT HEXADECIMAL)
execute_process(COMMAND "${OBJDUMP}" -s -j .text "--start-address=${tail_start}" "${EXECUTABLE}"
                OUTPUT_VARIABLE tail RESULT_VARIABLE status)
code_before_tables("${tail}" code_end)
if(NOT status EQUAL 0 OR NOT code_end)
    message(FATAL_ERROR "${EXECUTABLE}: .text does not end with the constructor and destructor "
                        "tables")
endif()

execute_process(COMMAND "${OBJDUMP}" -d -M intel --no-show-raw-insn
                        "--stop-address=${code_end}" "${EXECUTABLE}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dump MATCHES "file format pei-i386")
    message(FATAL_ERROR "${OBJDUMP} -d ${EXECUTABLE} failed: ${status}")
endif()
# Brackets and semicolons would change how CMake splits the text into a list.
string(REPLACE "[" "(" dump "${dump}")
string(REPLACE "]" ")" dump "${dump}")
string(REPLACE ";" "," dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(function "(no symbol)")
set(count 0)
set(refused "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.+)>:$")
        set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ *[0-9a-f]+:\t(.*)$")
        set(instruction "${CMAKE_MATCH_1}")
        math(EXPR count "${count} + 1")
        # Prefixes, then the mnemonic, then the operands.
        string(REGEX MATCHALL "[^ ]+" words "${instruction}")
        set(bad "")
        set(operands "")
        set(mnemonic "")
        foreach(word IN LISTS words)
            if(mnemonic)
                string(APPEND operands " ${word}")
            elseif(NOT word IN_LIST prefixes)
                set(mnemonic "${word}")
                if(NOT word IN_LIST allowed)
                    set(bad "${word}")
                endif()
            endif()
        endforeach()
        if(NOT bad AND operands MATCHES "(^|[^a-z0-9_])[xyz]?mm[0-9]")
            set(bad "${instruction}")
        endif()
        if(bad)
            string(MAKE_C_IDENTIFIER "${bad}" key)
            if(NOT DEFINED seen_${key})
                set(seen_${key} TRUE)
                list(APPEND refused "${bad} (first in ${function}: ${instruction})")
            endif()
        endif()
    endif()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "no instructions found in ${EXECUTABLE}")
endif()
if(refused)
    list(JOIN refused "\n  " refused)
    message(FATAL_ERROR "${EXECUTABLE} has instructions that a Pentium Pro lacks:\n  ${refused}")
endif()
message(STATUS "${count} instructions, all of the Pentium Pro's")
