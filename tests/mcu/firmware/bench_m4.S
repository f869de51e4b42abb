/* Benchmark programs for the simulated Cortex-M4 (bytes embedded in bench/mcu_bench.cpp):
 * calls: recursive Fibonacci forever; loop: a tight arithmetic loop forever. */
    .syntax unified
    .cpu cortex-m4
    .thumb
    .section .text
    .word 0x20010000
    .word calls + 1
    .thumb_func
    .global calls
calls:
    movs r0, #20
    bl fib
    b calls
    .thumb_func
fib:
    push {r4, r5, lr}
    cmp r0, #2
    blt 1f
    mov r4, r0
    subs r0, #1
    bl fib
    mov r5, r0
    subs r0, r4, #2
    bl fib
    adds r0, r5
1:  pop {r4, r5, pc}
    .thumb_func
    .global loop
loop:
    ldr r0, =1000000
2:  adds r1, r1, r0
    eors r2, r1
    subs r0, #1
    bne 2b
    b loop
    .ltorg
