// NEWPOV.POV - the start of every scene Halvorin builds.
// The objects you insert follow this header; ENDPOV.POV closes the scene.
// Render the saved scene with:  povray +Iscene.pov +W800 +H600
#version 3.7;

global_settings { assumed_gamma 1.0 }

// Stock POV-Ray include files: named colours, textures and skies.
#include "colors.inc"
#include "textures.inc"
#include "finish.inc"
#include "metals.inc"
#include "golds.inc"
#include "glass.inc"
#include "woods.inc"
#include "stones.inc"
#include "skies.inc"
#include "shapes.inc"
#include "functions.inc"

// The camera. Move "location" to see the scene from elsewhere and
// "look_at" to aim it. A camera object you insert replaces this one:
// the camera is placed at the very end, in ENDPOV.POV.
#declare Scene_Camera = camera {
  location <0, 7.5, -15>
  right    x*image_width/image_height   // keeps the picture's proportions
  angle    60
  look_at  <0, 1, 4>
}

// The sky: light near the horizon, blue overhead, a dim ground below.
// A sky object you insert replaces it (it is also placed in ENDPOV.POV).
#declare Scene_Sky = sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.00 color rgb <0.10, 0.09, 0.07>]
      [0.47 color rgb <0.30, 0.27, 0.22>]
      [0.50 color rgb <0.85, 0.88, 0.92>]
      [1.00 color rgb <0.20, 0.40, 0.80>]
    }
    scale 2
    translate -y
  }
}

// What rays that hit nothing at all show.
background { color rgb <0.20, 0.40, 0.80> }

// The default light: high up, behind you and to the left.
light_source { <-20, 40, -30> color rgb 1.0 }

// ---- Inserted objects follow ----
