// void
// Builds the smart pathfinder a small step at a time beside the running game.
while (SPFFindAreas_Quant()) Sleep(10);
SPFInitData();
Sleep(10);
SPFInitDirectionData();
Sleep(10);
SPFInitPointToAreaData();
Sleep(10);
SPFInitConnectData();
while (SPFCalcConnectHighRes_Quant()) Sleep(10);
SPFIncreaseConnect();
Sleep(10);
while (SPFIncreaseConnect_Quant()) Sleep(10);
SPFDone();
