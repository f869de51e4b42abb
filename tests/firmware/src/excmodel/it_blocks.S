/* IT blocks of one to four instructions, 16- and 32-bit members, a branch ending a block and
 * instructions right after a block: it_func(n) returns a value that depends on every condition. */
    .file "src/excmodel/it_blocks.S"
    .syntax unified
    .thumb
    .text

    .global it_func
    .type it_func, %function
    .thumb_func
it_func:
    movs r1, #0
    cmp r0, #5
    ite lt
    addlt r1, r0, #10
    subge r1, r0, #3
    adds r1, r1, #1
    cmp r0, #3
    itete eq
    addeq r1, r1, #100
    addne r1, r1, #1
    lsleq r1, r1, #1
    subne r1, r1, #2
    tst r0, #1
    itt ne
    movne r2, #7
    addne.w r1, r1, r2
    cmp r0, #8
    it hi
    bhi 1f
    adds r1, r1, #5
1:  mov r0, r1
    bx lr
    .size it_func, . - it_func
