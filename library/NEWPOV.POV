// NEWPOV.POV - the start of every scene Halvorin builds.
// The objects you insert follow this header; ENDPOV.POV closes the scene.
// Render the saved scene with:  povray -D +Iscene.pov +W800 +H600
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
#declare Scene_Eye = <0, 7.5, -15>;
#declare Scene_Camera = camera {
  location Scene_Eye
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

// The default light: high up, behind you and to the left. A light you
// insert that declares Scene_Light replaces it (it is placed in ENDPOV.POV);
// a plain light_source adds to it.
#declare Scene_Light = light_source { <-20, 40, -30> color rgb 1.0 }

// ---- Where the objects stand ----
// Every object of Halvorin's library is made standing on the ground
// (y = 0) in the middle (x = 0, z = 0), declared as Scene_Object and
// handed to Scene_Place(). Scene_Place() gives it the next free spot in
// front of the camera: the first in the middle of the front row, the
// next ones beside it to the right and the left, then row after row
// behind, each wider than the one before. A spot depends only on the
// objects placed before it, so a later object never moves an earlier
// one. An object you write yourself with its own "translate" stays
// where it says.
//
// An object's own light (a lamp's) is declared as Scene_Object_Light
// and moves with it.
//
// A material, texture, pigment, normal or finish declared as
// Scene_Material, Scene_Texture, Scene_Pigment, Scene_Normal or
// Scene_Finish and handed to Scene_Dress() dresses the object placed
// just before it. Inserted first, or after an object that is already
// dressed, it waits for the next object. Parts of an object that have
// a texture of their own keep it.

#declare Scene_Row_Front = -2;  // z of the front of the row being filled
#declare Scene_Row_Back  = -2;  // z of the back of its deepest object
#declare Scene_Row_Top   = 0;   // height of its tallest object
#declare Scene_Row_Left  = 0;   // x of its left end
#declare Scene_Row_Right = 0;   // x of its right end
#declare Scene_Row_Count = 0;   // objects in the row

// How far to either side of the middle a row may reach at z: what the
// camera sees at that distance, less a margin.
#macro Scene_Row_Reach(Z)
  (0.8 * (Z - Scene_Eye.z) * tan(radians(30)))
#end

#macro Scene_Place()
  Scene_Put()
  #local Low  = min_extent(Scene_Object);
  #local High = max_extent(Scene_Object);
  #local Size = High - Low;
  #if (vlength(Size) > 1e5)
    // Endless (a plane): it stays where it is.
    #declare Scene_Move = <0, 0, 0>;
  #else
    #local Gap   = 0.15 + 0.2 * max(Size.x, Size.z);  // room on each side
    #local Width = Size.x + 2 * Gap;
    #local Right = Scene_Row_Right + Width;  // the spot right of the row
    #local Left  = Scene_Row_Left - Width;   // and left of it
    #if (Scene_Row_Count = 0)
      #local X = 0;
    #elseif (Scene_Row_Right <= -Scene_Row_Left & Right <= Scene_Row_Reach(Scene_Row_Front))
      #local X = Right - Width / 2;
    #elseif (-Left <= Scene_Row_Reach(Scene_Row_Front))
      #local X = Left + Width / 2;
    #elseif (Right <= Scene_Row_Reach(Scene_Row_Front))
      #local X = Right - Width / 2;
    #else
      // The row is full: a new row behind it, far enough back that
      // the camera sees the ground there over the tops of this row.
      #local Top = min(Scene_Row_Top, 0.4 * Scene_Eye.y);
      #declare Scene_Row_Front = Scene_Row_Back + Gap
        + (Scene_Row_Back - Scene_Eye.z) * Top / (Scene_Eye.y - Top);
      #declare Scene_Row_Back  = Scene_Row_Front;
      #declare Scene_Row_Top   = 0;
      #declare Scene_Row_Count = 0;
      #local X = 0;
    #end
    #if (Scene_Row_Count = 0)
      // Far enough back that the camera sees the whole width.
      #declare Scene_Row_Front = max(Scene_Row_Front,
        Scene_Eye.z + Width / 2 / Scene_Row_Reach(Scene_Eye.z + 1));
      #declare Scene_Row_Back  = Scene_Row_Front;
      #declare Scene_Row_Left  = -Width / 2;
      #declare Scene_Row_Right = Width / 2;
    #end
    #declare Scene_Row_Left  = min(Scene_Row_Left, X - Width / 2);
    #declare Scene_Row_Right = max(Scene_Row_Right, X + Width / 2);
    #declare Scene_Row_Back  = max(Scene_Row_Back, Scene_Row_Front + Size.z + Gap);
    #declare Scene_Row_Top   = max(Scene_Row_Top, High.y);
    #declare Scene_Row_Count = Scene_Row_Count + 1;
    #declare Scene_Move = <X - (Low.x + High.x) / 2, 0, Scene_Row_Front + Gap - Low.z>;
  #end
  #declare Scene_Pending = object { Scene_Object };
  #declare Scene_Dressed = false;
  #undef Scene_Object
  #ifdef (Scene_Object_Light)
    object { Scene_Object_Light translate Scene_Move }
    #undef Scene_Object_Light
  #end
  #ifdef (Scene_Waiting) Scene_Dress_Pending() #end
#end

#macro Scene_Dress()
  Scene_Forget_Waiting()  // a dressing still waiting gives way to this one
  #declare Scene_Waiting = true;
  #ifdef (Scene_Material) #declare Scene_Waiting_Material = Scene_Material; #undef Scene_Material #end
  #ifdef (Scene_Texture)  #declare Scene_Waiting_Texture  = Scene_Texture;  #undef Scene_Texture  #end
  #ifdef (Scene_Pigment)  #declare Scene_Waiting_Pigment  = Scene_Pigment;  #undef Scene_Pigment  #end
  #ifdef (Scene_Normal)   #declare Scene_Waiting_Normal   = Scene_Normal;   #undef Scene_Normal   #end
  #ifdef (Scene_Finish)   #declare Scene_Waiting_Finish   = Scene_Finish;   #undef Scene_Finish   #end
  #ifdef (Scene_Pending)
    #if (!Scene_Dressed) Scene_Dress_Pending() #end
  #end
#end

// The waiting dressing onto the object placed last.
#macro Scene_Dress_Pending()
  #declare Scene_Pending = object {
    Scene_Pending
    #ifdef (Scene_Waiting_Material) material { Scene_Waiting_Material } #end
    #ifdef (Scene_Waiting_Texture)  texture  { Scene_Waiting_Texture }  #end
    #ifdef (Scene_Waiting_Pigment)  pigment  { Scene_Waiting_Pigment }  #end
    #ifdef (Scene_Waiting_Normal)   normal   { Scene_Waiting_Normal }   #end
    #ifdef (Scene_Waiting_Finish)   finish   { Scene_Waiting_Finish }   #end
  };
  #declare Scene_Dressed = true;
  Scene_Forget_Waiting()
#end

#macro Scene_Forget_Waiting()
  #ifdef (Scene_Waiting)          #undef Scene_Waiting          #end
  #ifdef (Scene_Waiting_Material) #undef Scene_Waiting_Material #end
  #ifdef (Scene_Waiting_Texture)  #undef Scene_Waiting_Texture  #end
  #ifdef (Scene_Waiting_Pigment)  #undef Scene_Waiting_Pigment  #end
  #ifdef (Scene_Waiting_Normal)   #undef Scene_Waiting_Normal   #end
  #ifdef (Scene_Waiting_Finish)   #undef Scene_Waiting_Finish   #end
#end

// The object placed last, into the scene: nothing can dress it any more.
#macro Scene_Put()
  #ifdef (Scene_Pending)
    object { Scene_Pending translate Scene_Move }
    #undef Scene_Pending
  #end
#end

// ---- Inserted objects follow ----
