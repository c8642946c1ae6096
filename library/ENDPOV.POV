// ---- End of the inserted objects ----
// ENDPOV.POV - the end of every scene Halvorin builds.
//
// The last object placed goes into the scene here (a material inserted
// after it could still dress it until now), then the floor, the light,
// the camera and the sky: the ones you inserted (the last of each kind)
// or else the defaults of NEWPOV.POV.
//
// Objects stand on the ground (y = 0): x runs left to right, y upwards,
// z away from you. To change a colour, change "color rgb <red, green,
// blue>" (0 to 1 each).
Scene_Put()
object { Scene_Floor }
object { Scene_Light }
camera { Scene_Camera }
sky_sphere { Scene_Sky }

// End of scene.
