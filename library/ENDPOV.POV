// ---- End of the inserted objects ----
// ENDPOV.POV - the end of every scene Halvorin builds.
//
// Objects stand on the ground (y = 0) in rows in front of the camera:
//   x runs left to right, y upwards, z away from you.
// To change a colour, change "color rgb <red, green, blue>" (0 to 1 each).
//
// The last object placed goes into the scene here (a material inserted
// after it could still dress it until now). The floor, the light, the camera
// and the sky are placed here, last, so that the ones you inserted (the
// last of each kind) replace the defaults of NEWPOV.POV.
Scene_Put()
#ifdef (Scene_Floor) object { Scene_Floor } #end
object { Scene_Light }
camera { Scene_Camera }
sky_sphere { Scene_Sky }

// End of scene.
