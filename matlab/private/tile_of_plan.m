function tile = tile_of_plan(entry, vertices, normals, areas, dot_thresh, max_dist)
% The tile struct of FLOODSUM_TILES for one entry of a floodsum_tile_plan
% plan: the entry's indices as doubles, and the tile's columns of the mesh.
  ids = entry.vertex_ids;
  tile.vertex_ids = double(ids);
  tile.seeds = double(entry.seeds);
  tile.vertices = vertices(:, ids);
  tile.triangles = double(entry.triangles);
  tile.normals = normals(:, ids);
  tile.areas = reshape(areas(ids), 1, []);
  tile.dot_thresh = dot_thresh(1);
  tile.max_dist = max_dist(1);
end
