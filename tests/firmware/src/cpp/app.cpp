// The computing part of the C++ test program; builds for the target and for the host alike.
#include "shapes.h"
#include "compute.h"

namespace corvane {
namespace geometry {
// Constant-initialised, so it is already zero when the constructors of the globals below count
// with it.
uint32_t Shape::created_ = 0;
} // namespace geometry

// Dynamically initialised globals: the start-up code runs their constructors from .init_array.
geometry::Rect g_rect(3, 4);
// Constructed second: definition order within this unit gives the three shapes ids 1, 2 and 3,
// which enter the checksum.
geometry::Square g_square(5);
geometry::Circle g_circle(2.5f);
geometry::Shape *const g_shapes[] = { &g_rect, &g_square, &g_circle };
util::RingBuffer<uint16_t, 8> g_ring;
Variant g_variants[3];

uint32_t Variant::hash() const
{
    switch (kind) {
    case Kind::Int:
        return static_cast<uint32_t>(i);
    case Kind::Float:
        // Goes through int32_t because converting a negative float straight to unsigned is
        // undefined; 7.5 gives 750.
        return static_cast<uint32_t>(static_cast<int32_t>(f * 100.0f));
    case Kind::Bytes:
        // Distinct weights make byte positions count: 1, 2, 3, 4 gives 1 + 6 + 15 + 28 = 50.
        return bytes[0] + 3u * bytes[1] + 5u * bytes[2] + 7u * bytes[3];
    }
    return 0;
}

namespace {

// Chains four values through fw_mix, using the virtual overrides; g_rect contributes 12, 14, 1 and
// 1.
uint32_t shape_hash(const geometry::Shape &shape)
{
    uint32_t hash = fw_mix(FW_FNV_BASIS, static_cast<uint32_t>(shape.area()));
    hash = fw_mix(hash, static_cast<uint32_t>(shape.perimeter()));
    hash = fw_mix(hash, shape.kind());
    return fw_mix(hash, shape.id());
}

} // namespace

// Needs the global constructors to have run. The order of the mixing steps is part of the
// checksum, so reordering them changes the expected result.
uint32_t compute_cpp()
{
    uint32_t hash = FW_FNV_BASIS;
    for (const geometry::Shape *shape : g_shapes)
        hash = fw_mix(hash, shape_hash(*shape));
    hash = fw_mix(hash, geometry::Shape::created());
    geometry::Point corner = g_rect.corner();
    hash = fw_mix(hash, static_cast<uint32_t>(corner.x * 16 + corner.y));

    // The failing push ends the loop: 7, 14 up to 56 fill the eight slots and the ninth value is
    // refused.
    for (uint16_t v = 1; g_ring.push(static_cast<uint16_t>(v * 7u)); ++v) {
    }
    uint16_t value = 0;
    uint32_t popped = 0;
    // Rotating before each XOR makes the pop order matter. Draining the ring also lets a second
    // call start from empty.
    while (g_ring.pop(value))
        popped = util::rotl(popped, 5) ^ value;
    hash = fw_mix(hash, popped);
    hash = fw_mix(hash, decltype(g_ring)::capacity());

    const int32_t ints[] = { 5, -3, 12, 40 };
    const float floats[] = { 0.5f, 0.25f, 1.75f };
    hash = fw_mix(hash, static_cast<uint32_t>(util::accumulate(ints, ints + 4, int32_t{ 0 })));
    // The sum 2.5 times 8 is exactly 20, so nothing is lost in the conversion.
    hash = fw_mix(hash, static_cast<uint32_t>(static_cast<int32_t>(util::accumulate(floats, floats + 3, 0.0f) * 8.0f)));
    hash = fw_mix(hash, static_cast<uint32_t>(util::clamp<int32_t>(-50, -10, 10)));
    hash = fw_mix(hash, static_cast<uint32_t>(util::clamp(7.5f, 0.0f, 5.0f)));

    g_variants[0].kind = Variant::Kind::Int;
    g_variants[0].i = -42;
    g_variants[1].kind = Variant::Kind::Float;
    g_variants[1].f = g_circle.radius() * 3.0f;
    g_variants[2].kind = Variant::Kind::Bytes;
    g_variants[2].bytes[0] = 1;
    g_variants[2].bytes[1] = 2;
    g_variants[2].bytes[2] = 3;
    g_variants[2].bytes[3] = 4;
    for (const Variant &v : g_variants)
        hash = fw_mix(hash, v.hash());
    return hash;
}

} // namespace corvane
