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

// ---- The floor, the light, the camera and the sky ----
// These are the defaults. An object you insert that declares Scene_Floor,
// Scene_Light, Scene_Camera or Scene_Sky replaces one of them (the last
// one inserted wins); ENDPOV.POV puts the four into the scene at the end.

// The ground everything stands on: large pale tiles at y = 0.
#declare Scene_Floor = plane {
  y, 0
  pigment { checker color rgb <0.74, 0.72, 0.68> color rgb <0.66, 0.64, 0.60> scale 2 }
  finish { diffuse 0.85 }
}

// The light: a sun high up behind you on the left, and a weak light
// without shadows from the sky so that no side is black. A light_source
// you insert adds to it; one that declares Scene_Light replaces it.
#declare Scene_Light = union {
  light_source { <-30, 60, -40> color rgb 1.0 }
  light_source { <20, 40, -60> color rgb 0.25 shadowless }
}

// The camera. It stands in front of the scene, a little above it, and
// looks over the objects to the horizon. Move "location" to see the
// scene from elsewhere and "look_at" to aim it.
#declare Scene_Eye = <0, 3.5, -10>;
#declare Scene_Camera = camera {
  location Scene_Eye
  right    x*image_width/image_height   // keeps the picture's proportions
  angle    60                           // how wide it sees, in degrees
  look_at  <0, 1.3, 6>
}

// The sky: pale at the horizon, deep blue overhead, dim below.
#declare Scene_Sky = sky_sphere {
  pigment {
    gradient y
    color_map {
      [0.00 color rgb <0.10, 0.09, 0.07>]
      [0.47 color rgb <0.30, 0.27, 0.22>]
      [0.50 color rgb <0.85, 0.88, 0.92>]
      [0.65 color rgb <0.45, 0.62, 0.88>]
      [1.00 color rgb <0.15, 0.32, 0.72>]
    }
    scale 2
    translate -y
  }
}

// ---- Where the objects stand ----
// Every object of Halvorin's library is made standing on the ground
// (y = 0) in the middle (x = 0, z = 0), declared as Scene_Object and
// handed to Scene_Place(). Scene_Place() gives it the next free spot in
// front of the camera: the first in the middle of the front row, the
// next ones beside it to the right and the left, then row after row
// behind, each wider than the one before (a smaller object may still
// find room at the end of a row in front). A spot depends only on the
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

// The rows so far, front to back: where each begins (z), the z behind
// its deepest object, the height of its tallest, and its ends (x).
#declare Scene_Rows = 0;
#declare Scene_Row_Front = array[1000];
#declare Scene_Row_Back  = array[1000];
#declare Scene_Row_Top   = array[1000];
#declare Scene_Row_Left  = array[1000];
#declare Scene_Row_Right = array[1000];

// How far to either side of the middle a row may reach at z: what the
// camera sees at that distance, less a margin.
#macro Scene_Row_Reach(Z)
  (0.85 * max(Z - Scene_Eye.z, 1) * tan(radians(30)))
#end

#macro Scene_Place()
  #ifndef (Scene_Object)
    #error "Scene_Place() places the object declared as Scene_Object: declare one before it"
  #end
  Scene_Put()
  #local Low  = min_extent(Scene_Object);
  #local High = max_extent(Scene_Object);
  #local Size = High - Low;
  #declare Scene_Move = <0, 0, 0>;
  #if (vlength(Size) < 1e5)  // an endless object (a plane) stays where it is
    #local Gap   = 0.15 + 0.2 * max(Size.x, Size.z);  // room on each side
    #local Width = Size.x + 2 * Gap;
    #local Depth = Size.z + 2 * Gap;
    // The first row from the front with room at one of its ends. Before
    // the last row, only for an object no taller than the row's tallest
    // and no deeper than the room up to the next row, so that it hides
    // nothing behind.
    #local Row = 0;
    #local Found = false;
    #while (!Found & Row < Scene_Rows)
      #local Room = (Row = Scene_Rows - 1);
      #if (!Room)
        #local Room = (High.y <= Scene_Row_Top[Row]
                       & Scene_Row_Front[Row] + Depth <= Scene_Row_Front[Row + 1]);
      #end
      #if (Room)
        #local Reach = Scene_Row_Reach(Scene_Row_Front[Row]);
        #local Right = Scene_Row_Right[Row] + Width;  // the far end of a spot on the right
        #local Left  = Scene_Row_Left[Row] - Width;   // and on the left
        #if (Right <= Reach & (Scene_Row_Right[Row] <= -Scene_Row_Left[Row] | -Left > Reach))
          #local X = Right - Width / 2;
          #local Found = true;
        #elseif (-Left <= Reach)
          #local X = Left + Width / 2;
          #local Found = true;
        #end
      #end
      #if (!Found)
        #local Row = Row + 1;
      #end
    #end
    #if (!Found & Row < 1000)
      // A new row behind the others, far enough back that the camera
      // sees the ground there over the tops of the row before, and that
      // it sees the object's whole width.
      #if (Row = 0)
        #local Front = -2;
      #else
        #local Height = max(Scene_Eye.y, 1);  // an eye moved down to the ground sees over little
        #local Top    = min(Scene_Row_Top[Row - 1], 0.3 * Height);
        #local Back   = Scene_Row_Back[Row - 1];
        #local Front  = Back + max(Back - Scene_Eye.z, 0) * Top / (Height - Top);
      #end
      #declare Scene_Row_Front[Row] = max(Front, Scene_Eye.z + Width / 2 / Scene_Row_Reach(Scene_Eye.z + 1));
      #declare Scene_Row_Back[Row]  = Scene_Row_Front[Row];
      #declare Scene_Row_Top[Row]   = 0;
      #declare Scene_Row_Left[Row]  = -Width / 2;
      #declare Scene_Row_Right[Row] = Width / 2;
      #declare Scene_Rows = Scene_Rows + 1;
      #local X = 0;
    #elseif (!Found)
      // A thousand rows full: beside the last one.
      #local Row = Row - 1;
      #local X = Scene_Row_Right[Row] + Width / 2;
    #end
    #declare Scene_Row_Left[Row]  = min(Scene_Row_Left[Row], X - Width / 2);
    #declare Scene_Row_Right[Row] = max(Scene_Row_Right[Row], X + Width / 2);
    #declare Scene_Row_Back[Row]  = max(Scene_Row_Back[Row], Scene_Row_Front[Row] + Depth);
    #declare Scene_Row_Top[Row]   = max(Scene_Row_Top[Row], High.y);
    #declare Scene_Move = <X - (Low.x + High.x) / 2, 0, Scene_Row_Front[Row] + Gap - Low.z>;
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
