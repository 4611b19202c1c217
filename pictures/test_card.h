// Moving test pictures for the producer, top-down RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TestCard { Bars, Gradient, Box };

// By name: bars, gradient, box; false when unknown.
bool FindTestCard(const std::string& name, TestCard& card);

// Frame `index` of the card: colour bars with the frame number, a gradient
// that drifts, or a box that travels.
std::vector<uint8_t> RenderTestCard(TestCard card, int width, int height, uint32_t index);
