/* The step-shape program: what its C and C++ units share. */
#ifndef STEPSHAPES_H
#define STEPSHAPES_H

#ifdef __cplusplus
extern "C" {
#endif

struct pair {
    int k;
    int n;
};

extern struct pair table[8];
extern volatile int sink;

void fill(struct pair *a, int base);
int sum_args(int count, ...);
int dispatch(int v);
int scale(int v);

#ifdef __cplusplus
}
#endif

#endif
