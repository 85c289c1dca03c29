#pragma once
// Registers the hotel screens by class name (the home screen's "酒店预订" opens
// HotelViewController).
namespace lumo {

void registerHotelScreens();

}  // namespace lumo
