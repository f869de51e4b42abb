/* The optimised-step program: what its C, C++ and assembler units share. */
#ifndef STEPOPT_H
#define STEPOPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern volatile int sink;
extern volatile double dsink;

struct point {
    int x;
    int y;
};

struct flags {
    unsigned mode : 3;
    unsigned level : 5;
    signed delta : 6;
    unsigned on : 1;
};

union word {
    uint32_t w;
    uint8_t b[4];
    struct {
        uint16_t lo;
        uint16_t hi;
    } h;
};

int sum_ints(int n, ...);
double sum_doubles(int n, ...);
int stage_a(int x);
int stage_b(int x);
int loop_calls(int n);
int spin_sum(int n);
int word_sum(union word w);
int after_call(int a, int b);
double blend(double a, double b, float t);
double halve(double d);
struct point shift(struct point p, int by);
int pack(struct flags f);
int run_op(int k, int v);
int countdown(int n);
int raise_trap(int v);
int run_round(int round);
/* Assembler, without unwinding information: a leaf at its first instruction and a function that saves
   its return address before calling. */
int asm_leaf(int a, int b);
int asm_saves(int a, int b);
int asm_callee(int v);

#ifdef __cplusplus
}
#endif

#endif
