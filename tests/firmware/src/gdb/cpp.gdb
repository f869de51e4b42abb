ptype corvane::geometry::Shape
ptype corvane::geometry::Rect
ptype corvane::geometry::Square
ptype corvane::geometry::Circle
ptype corvane::Variant
ptype corvane::util::RingBuffer<unsigned short, 8>
print sizeof(corvane::geometry::Rect)
print sizeof(corvane::Variant)
whatis corvane::g_shapes
whatis corvane::g_ring
info line corvane::compute_cpp
info address corvane::g_rect
info address end_loop
print sensors[0]
