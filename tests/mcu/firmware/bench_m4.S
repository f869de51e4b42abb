/* Benchmark program for the simulated Cortex-M4 and qemu-system-arm -M mps2-an386 (bench/mcu_bench.cpp):
 * the words at 0x20000000 choose the work, as the benchmark writes them before the start (QEMU: the
 * generic loader device): mode 0 runs a tight arithmetic loop `count` times 1,000,000 iterations, mode 1
 * computes the recursive Fibonacci number of 20 `count` times, mode 2 runs the loop of mode 0 with SysTick
 * interrupting it every 1,000 cycles (the handler counts the ticks in the word at 0x20000008). Then a
 * semihosting SYS_EXIT. */
    .syntax unified
    .cpu cortex-m4
    .thumb

    .section .vectors, "a"
    .word 0x20010000
    .word reset + 1
    .rept 13
    .word hang + 1
    .endr
    .word tick + 1

    .text
    .thumb_func
    .global reset
reset:
    ldr r3, =0x20000000
    ldr r6, [r3, #4]            /* count */
    ldr r3, [r3]                /* mode */
    cmp r3, #1
    beq calls
    blo loop
    ldr r0, =0x20000008
    movs r1, #0
    str r1, [r0]
    ldr r0, =0xE000E010
    ldr r1, =999
    str r1, [r0, #4]            /* reload: a period of 1,000 cycles */
    str r1, [r0, #8]
    movs r1, #7                 /* enable, interrupt, processor clock */
    str r1, [r0]

    .global loop
loop:
    cmp r6, #0
    beq done
    ldr r0, =1000000
1:  adds r1, r1, r0
    eors r2, r1
    subs r0, #1
    bne 1b
    subs r6, #1
    b loop

    .thumb_func
    .global calls
calls:
    cmp r6, #0
    beq done
    movs r0, #20
    bl fib
    subs r6, #1
    b calls

    .thumb_func
    .global fib
fib:
    push {r4, r5, lr}
    cmp r0, #2
    blt 2f
    mov r4, r0
    subs r0, #1
    bl fib
    mov r5, r0
    subs r0, r4, #2
    bl fib
    adds r0, r5
2:  pop {r4, r5, pc}

    .thumb_func
tick:
    ldr r0, =0x20000008
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    bx lr

    .global done
done:
    movs r0, #0x18
    ldr r1, =0x20026
    bkpt 0xab
3:  b 3b
hang:
    b hang
    .ltorg
