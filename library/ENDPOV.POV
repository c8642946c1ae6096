// ---- End of the inserted objects ----
// ENDPOV.POV - the end of every scene Halvorin builds.
//
// Objects stand on the ground (y = 0) in rows in front of the camera:
//   x runs left to right, y upwards, z away from you.
// To move an object, change the numbers in its "translate <x, y, z>".
// To change a colour, change "color rgb <red, green, blue>" (0 to 1 each).
//
// The camera and the sky are placed here, last, so that the ones you
// inserted (the last of each kind) replace the defaults of NEWPOV.POV.
camera { Scene_Camera }
sky_sphere { Scene_Sky }

// End of scene.
