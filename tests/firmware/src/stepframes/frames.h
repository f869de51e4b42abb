/* The frame-shape program: what its C and C++ units share. */
#ifndef FRAMES_H
#define FRAMES_H

#ifdef __cplusplus
extern "C" {
#endif

extern volatile int sink;
extern volatile float fsink;

int depth_sum(int n);
double sum_va(int count, ...);
double widen(float f);
int quantise(float f, long long big);
int entry_mix(int a, int b);
int pick(int k, int v);

#ifdef __cplusplus
}
#endif

#endif
