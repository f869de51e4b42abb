// Geometry and helper types of the C++ test program: classes with inheritance, virtual functions,
// templates, inline functions, namespaces and an anonymous union.
#ifndef FW_SHAPES_H
#define FW_SHAPES_H

#include <stdint.h>

namespace corvane {
namespace geometry {

struct Point {
    int32_t x;
    int32_t y;
};

class Shape {
public:
    // Pre-increment makes the first id 1 and keeps created_ equal to the last id given. An
    // implicit copy bypasses this constructor, so it repeats the id and is not counted.
    explicit Shape(const char *name) : name_(name), id_(++created_) {}

    virtual int32_t area() const = 0;
    virtual int32_t perimeter() const = 0;
    virtual uint32_t kind() const { return 0; }

    const char *name() const { return name_; }
    uint32_t id() const { return id_; }
    static uint32_t created() { return created_; }

protected:
    // Only the pointer is kept, so the text must outlive the object; the derived classes here pass
    // string literals.
    const char *name_;
    uint32_t id_;

private:
    static uint32_t created_;
};

class Rect : public Shape {
public:
    Rect(int32_t width, int32_t height) : Rect("rect", width, height) {}

    int32_t area() const override { return width_ * height_; }
    int32_t perimeter() const override { return 2 * (width_ + height_); }
    uint32_t kind() const override { return 1; }
    Point corner() const { return Point{ width_, height_ }; }

protected:
    // Lets a derived class supply its own name while the base constructor still runs once, taking
    // one id per object.
    Rect(const char *name, int32_t width, int32_t height) : Shape(name), width_(width), height_(height) {}

    int32_t width_;
    int32_t height_;
};

class Square final : public Rect {
public:
    explicit Square(int32_t side) : Rect("square", side, side) {}

    // The qualified call bypasses virtual dispatch; an unqualified one would recurse into this
    // override. Yields 2.
    uint32_t kind() const override { return Rect::kind() + 1; }
};

class Circle : public Shape {
public:
    explicit Circle(float radius) : Shape("circle"), radius_(radius) {}

    // The cast drops the fraction: radius 2.5 gives 19.63, returned as 19.
    int32_t area() const override { return static_cast<int32_t>(kPi * radius_ * radius_); }
    int32_t perimeter() const override { return static_cast<int32_t>(2.0f * kPi * radius_); }
    uint32_t kind() const override { return 3; }
    float radius() const { return radius_; }

private:
    static constexpr float kPi = 3.14159265f;
    float radius_;
};

} // namespace geometry

namespace util {

// Fixed-capacity FIFO. head_ indexes the oldest item and count_ tells full from empty, since the
// next free slot equals head_ in both cases. N must not be zero.
template <typename T, unsigned N>
class RingBuffer {
public:
    bool push(T value)
    {
        if (count_ == N)
            return false;
        // Wraps past the end: with N = 8, head_ 6 and count_ 3, the item goes to slot 1.
        items_[(head_ + count_) % N] = value;
        ++count_;
        return true;
    }

    bool pop(T &value)
    {
        // When empty, the caller's value stays untouched.
        if (count_ == 0)
            return false;
        value = items_[head_];
        head_ = (head_ + 1) % N;
        --count_;
        return true;
    }

    unsigned size() const { return count_; }
    static constexpr unsigned capacity() { return N; }

private:
    T items_[N] = {};
    unsigned head_ = 0;
    unsigned count_ = 0;
};

// Expects low <= high; the lower bound is tested first.
template <typename T>
inline T clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

// Sums in T, starting from init, which is returned unchanged for an empty range.
template <typename T>
T accumulate(const T *begin, const T *end, T init)
{
    for (; begin != end; ++begin)
        init = init + *begin;
    return init;
}

inline uint32_t rotl(uint32_t value, unsigned shift)
{
    shift &= 31u;
    // Shift 0 is handled apart because value >> 32 would be undefined. Rotating 0x80000001 by 5
    // gives 0x30.
    return shift == 0 ? value : (value << shift) | (value >> (32u - shift));
}

} // namespace util

// The members of the union share storage, so kind must be set along with the matching member:
// hash() picks the one to read by it.
struct Variant {
    enum class Kind : uint8_t { Int, Float, Bytes };

    Kind kind;
    union {
        int32_t i;
        float f;
        uint8_t bytes[4];
    };

    uint32_t hash() const;
};

uint32_t compute_cpp();

} // namespace corvane

#endif
