#pragma once
// Registers the train ticket screens by class name (the home screen's "火车票" opens
// TrainViewController).
namespace lumo {

void registerTravelScreens();

}  // namespace lumo
